// -z: the members of an input, as records that follow its own.
#ifndef VYFI_TOOL_MEMBERS_H
#define VYFI_TOOL_MEMBERS_H

#include "walk.h"

namespace vyfi {

struct Options;

// Reads the bytes of fd (from its start when it is a file) as an archive and puts a record
// for each member into job.more, in archive order; notes of the archive go on job.rec.
// name is the input's own name, which a compressed stream inside it is named after.
void AddMembers(const Options &o, Job &job, int fd, const std::string &name);

// Opens the input that job.rec names, as its identification did, and adds its members.
void AddMembersOfPath(const Options &o, Job &job);

}  // namespace vyfi

#endif
