// Identifies the files the page sends, one record per file, in the order sent.  Runs in a Web
// Worker because only a worker can read a File synchronously (FileReaderSync), which is how
// identification asks for just the slices of the file it looks at (see vyfi.js).
"use strict";
importScripts("vyfi.js");

self.onmessage = async function (event) {
    const { batch, files } = event.data;
    try {
        await vyfi.ready;
    } catch (e) {
        self.postMessage({ batch: batch, fatal: "the WebAssembly module did not load: " + e });
        return;
    }
    for (const { file, path } of files) {
        let record;
        try {
            record = vyfi.identify(file, path);
        } catch (e) {
            record = { path: path, size: file.size, id: null, name: null, mime: null, puid: null, basis: null,
                       error: { code: -1, message: String(e && e.message || e) }, notes: [] };
        }
        self.postMessage({ batch: batch, record: record });
    }
    self.postMessage({ batch: batch, done: files.length });
};
