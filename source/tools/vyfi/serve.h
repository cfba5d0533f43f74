// vyfi serve: identification over HTTP, for pipelines that would otherwise start a process
// per file.
#ifndef VYFI_TOOL_SERVE_H
#define VYFI_TOOL_SERVE_H

namespace vyfi {

// argv[0] is "serve"; the rest are the service's own options.  Returns the exit status.
int ServeMain(int argc, char **argv);

}  // namespace vyfi

#endif
