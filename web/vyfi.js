// vyfi in JavaScript: file-format identification by the WebAssembly build of libvy_fi.
//
//     await vyfi.ready;
//     const r = vyfi.identify(uint8Array, "letter.doc");   // or a File / Blob, in a Web Worker
//     const f = await vyfi.identifyFile(file);              // a File or Blob, anywhere
//     r.name, r.mime, r.puid, r.basis.text                  // the fields of vyfi --format json
//     vyfi.formats()                                        // [{id, name, mime, puid}, ...]
//
// Loaded by a page (<script src="vyfi.js">), a worker (importScripts) or node (require); the
// module itself (vyfi-core.js and vyfi-core.wasm) is found beside this file.
//
// Reading: identification asks for the bytes it needs through a read function of the module
// (see source/wasm/vyfi_wasm.cpp), answered here from the source registered for that call.
// A Uint8Array is sliced in place.  A File or Blob is read in slices, not whole: identifyFile
// reads its first 64 KiB and last 16 KiB ahead (asynchronously, so that many files are read at
// once), and anything else identification asks for, which is rare, by FileReaderSync over
// blob.slice() of just that range.  FileReaderSync exists in workers only: on a page, identify
// files inside a worker (as index.html does) for answers that are always the tool's.
(function (root, factory) {
    const api = factory();
    if (typeof module === "object" && module.exports) module.exports = api;
    else root.vyfi = api;
})(typeof self !== "undefined" ? self : this, function () {
    "use strict";

    const isNode = typeof process === "object" && process.versions && process.versions.node;
    const isWorker = typeof importScripts === "function";

    // Words of the record, as the command-line tool writes them.
    const BASIS = { 1: "pattern", 2: "classid", 3: "extension", 4: "recogniser" };
    const CONTENT = { 1: "empty", 2: "ascii", 3: "utf-8", 4: "utf-16", 5: "binary" };
    const FI_UNKNOWN = 1999;
    const FI_RESULT_READERROR = 1;
    const FI_WARNING_READ_ERROR = 0x10;
    const IOERR_READ = 12;

    let core = null;
    const sources = new Map();
    let nextSource = 1;

    function here() {
        if (isNode) return __dirname + "/";
        if (typeof document !== "undefined" && document.currentScript) {
            const src = document.currentScript.src;
            return src.slice(0, src.lastIndexOf("/") + 1);
        }
        if (isWorker) {
            const href = self.location.href;
            return href.slice(0, href.lastIndexOf("/") + 1);
        }
        return "";
    }
    const base = here();

    function loadFactory() {
        if (isNode) return Promise.resolve(require(base + "vyfi-core.js"));
        if (isWorker) {
            importScripts(base + "vyfi-core.js");
            return Promise.resolve(self.VyfiCore);
        }
        return new Promise(function (resolve, reject) {
            const s = document.createElement("script");
            s.src = base + "vyfi-core.js";
            s.onload = function () { resolve(window.VyfiCore); };
            s.onerror = function () { reject(new Error("vyfi: cannot load " + s.src)); };
            document.head.appendChild(s);
        });
    }

    const ready = loadFactory().then(function (factory) {
        const options = {};
        // Node's fetch does not read local paths: hand the module its bytes.
        if (isNode) options.wasmBinary = require("fs").readFileSync(base + "vyfi-core.wasm");
        return factory(options);
    }).then(function (m) {
        core = m;
        // Called from inside identification: must not throw into the module.
        m.vyfiRead = function (source, at, dst, size) {
            const src = sources.get(source);
            if (!src) return -1;
            try {
                const bytes = src.read(at, size);
                const n = Math.min(bytes.length, size);
                core.HEAPU8.set(n === bytes.length ? bytes : bytes.subarray(0, n), dst);
                return n;
            } catch (e) {
                return -1;
            }
        };
        return api;
    });

    function str(ptr) { return ptr ? core.UTF8ToString(ptr) : null; }

    // A source: its size, and read(at, size) giving the bytes there as a Uint8Array (fewer only
    // at the end), counting in calls and bytes what it takes from the data itself.
    function sourceOf(data) {
        if (data instanceof Uint8Array) {
            const src = { size: data.length, calls: 0, bytes: 0 };
            src.read = function (at, size) {
                const b = data.subarray(at, at + size);
                src.calls += 1;
                src.bytes += b.length;
                return b;
            };
            return src;
        }
        if (data instanceof ArrayBuffer) return sourceOf(new Uint8Array(data));
        if (ArrayBuffer.isView(data)) return sourceOf(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
        if (typeof Blob !== "undefined" && data instanceof Blob) {
            if (typeof FileReaderSync === "undefined")
                throw new TypeError("vyfi.identify: a Blob is read synchronously in a Web Worker only; " +
                                    "use await vyfi.identifyFile(blob) or pass a Uint8Array");
            return blobSource(data, null, 0, null);
        }
        throw new TypeError("vyfi.identify: expected a Uint8Array, ArrayBuffer, typed array, Blob or File");
    }

    // A Blob, with its first bytes and its last ones read ahead (head from 0, tail from tailAt;
    // either may be null): the rest is read when asked for, synchronously (FileReaderSync, in a
    // worker); without it such a read fails, and the record says so.
    function blobSource(blob, head, tailAt, tail) {
        const sync = typeof FileReaderSync !== "undefined" ? new FileReaderSync() : null;
        const src = { size: blob.size, calls: 0, bytes: 0, blob: blob };
        src.read = function (at, size) {
            const end = Math.min(at + size, blob.size);
            if (head && end <= head.length) return head.subarray(at, end);
            if (tail && at >= tailAt) return tail.subarray(at - tailAt, end - tailAt);
            if (!sync) throw new Error("no synchronous read here");
            const b = new Uint8Array(sync.readAsArrayBuffer(blob.slice(at, end)));
            src.calls += 1;
            src.bytes += b.length;
            return b;
        };
        return src;
    }

    // What a file handle reads at once at open (the first 64 KiB), and the handle's block at the
    // end, where the table's last-bytes checks read.
    const HEAD_AHEAD = 64 * 1024;
    const TAIL_AHEAD = 16 * 1024;

    async function bytesOf(blob) {
        return new Uint8Array(blob.arrayBuffer ? await blob.arrayBuffer() : await new Response(blob).arrayBuffer());
    }

    function tableName(id) {
        const n = str(core._vyfi_name(id));
        return n === null ? "File ID without a name" : n;
    }

    // What the table says of a file ID, and a row's notation, never change: each is read out of
    // the module once.
    const idFacts = new Map();
    function factsOf(id) {
        let f = idFacts.get(id);
        if (!f) {
            f = { name: tableName(id), mime: str(core._vyfi_mime(id)), puid: id ? str(core._vyfi_puid(id)) : null,
                  version: str(core._vyfi_format_version(id)) };
            idFacts.set(id, f);
        }
        return f;
    }
    const rowFacts = new Map();
    function rowOf(row) {
        let f = rowFacts.get(row);
        if (!f) {
            f = { recogniser: str(core._vyfi_result_recogniser()) || "", rowText: str(core._vyfi_result_row_text()) || "" };
            rowFacts.set(row, f);
        }
        return f;
    }

    // The name is handed over in a buffer kept from call to call.
    let nameBuf = 0;
    let nameCap = 0;
    function nameInModule(name) {
        const need = core.lengthBytesUTF8(name) + 1;
        if (need > nameCap) {
            if (nameBuf) core._free(nameBuf);
            nameCap = Math.max(need, 256);
            nameBuf = core._malloc(nameCap);
            if (!nameBuf) { nameCap = 0; throw new Error("vyfi: out of memory"); }
        }
        core.stringToUTF8(name, nameBuf, nameCap);
        return nameBuf;
    }

    // One pass of the table from startRow, as the record's answer (a "match" under keepGoing).
    function runOnce(source, size, namePtr, startRow) {
        const e = core._vyfi_identify(source, size, namePtr, startRow);
        if (e !== 0) return { error: e };
        const row = core._vyfi_result_row();
        const facts = rowOf(row);
        return {
            error: 0,
            id: core._vyfi_result_id(),
            row: row,
            basis: core._vyfi_result_basis(),
            content: core._vyfi_result_content(),
            flags: core._vyfi_result_flags(),
            warnings: core._vyfi_result_warnings(),
            recogniser: facts.recogniser,
            rowText: facts.rowText,
            fileSize: core._vyfi_result_file_size(),
            pronom: startRow === 0 ? JSON.parse(str(core._vyfi_result_pronom()) || "[]") : null,
            pronomLead: startRow === 0 ? str(core._vyfi_result_pronom_lead()) : null,
            pronomWarnings: startRow === 0 ? JSON.parse(str(core._vyfi_result_pronom_warnings()) || "[]") : null,
        };
    }

    function answer(m, content) {
        let kind;
        if (m.id === FI_UNKNOWN && m.row === 0) kind = content ? "content" : "none";
        else kind = BASIS[m.basis] || "none";
        const basis = { kind: kind };
        if (m.row) basis.row = m.row;
        if (m.rowText) basis.rule = m.rowText;
        if (m.recogniser) basis.recogniser = m.recogniser;
        if (kind === "content") basis["class"] = CONTENT[content];
        let text;
        if (kind === "content") text = "no row; content: " + CONTENT[content];
        else if (m.row === 0) text = "no row";
        else {
            text = "row " + m.row;
            if (m.rowText) text += ": " + m.rowText;
            if (m.recogniser && m.rowText.indexOf(m.recogniser) < 0) text += " [" + m.recogniser + "]";
        }
        basis.text = text;
        const facts = factsOf(m.id);
        // One answer with the tool: an unclaimed file is named by its content.
        const byContent = m.id === FI_UNKNOWN && content ? str(core._vyfi_content_name(content)) : null;
        return {
            id: m.id,
            name: byContent || facts.name,
            mime: byContent ? str(core._vyfi_content_mime(content)) : facts.mime || "application/octet-stream",
            puid: facts.puid,
            version: facts.version,
            table_name: facts.name,
            basis: basis,
        };
    }

    // identify(data, name, options): the record of vyfi --format json for data (a Uint8Array,
    // ArrayBuffer or typed array; a File or Blob in a worker), named name for the extension
    // rows (a File's own name by default).  options.keepGoing adds "matches", every row that
    // claims the data in table order, as vyfi -k does.  Also: "read", how many reads and bytes
    // were taken from the data.
    function identify(data, name, options) {
        if (!core) throw new Error("vyfi: await vyfi.ready first");
        options = options || {};
        if (name === undefined || name === null) name = data && typeof data.name === "string" ? data.name : "";
        name = String(name);
        return identifySource(sourceOf(data), name, options);
    }

    function identifySource(src, name, options) {
        const id = nextSource++;
        sources.set(id, src);
        try {
            const namePtr = nameInModule(name);
            const first = runOnce(id, src.size, namePtr, 0);
            if (first.error) return failed(name, src.size, first.error);
            const rec = { path: name, size: first.fileSize >= 0 ? first.fileSize : null };
            Object.assign(rec, answer(first, first.content));
            // The answer's PUID: the table's where it has one, else PRONOM's first.
            if (rec.puid === null && first.pronomLead) rec.puid = first.pronomLead;
            // Where no row claims the data, PRONOM's first format matched by a signature is the
            // answer, as the tool gives it.
            const lead = (first.pronom || []).find(function (m) { return m.basis.kind !== "extension"; });
            if (first.id === FI_UNKNOWN && lead) {
                rec.name = !lead.version || lead.name.indexOf(lead.version) >= 0 ? lead.name : lead.name + " " + lead.version;
                rec.mime = lead.mime ? lead.mime.split(",")[0] : "application/octet-stream";
                if (lead.version) rec.version = lead.version;
                rec.basis = { kind: "pronom", text: "PRONOM " + lead.puid + ": " + lead.basis.text };
            }
            rec.error = null;
            let readError = first.flags & FI_RESULT_READERROR;
            const matches = [first];
            // Every further row that claims the data, each search after the last answer.
            let last = first;
            while (options.keepGoing && last.row !== 0 && last.id !== FI_UNKNOWN && last.row < 65535) {
                const more = runOnce(id, src.size, namePtr, last.row + 1);
                if (more.error || more.row <= last.row || more.id === FI_UNKNOWN) break;
                readError |= more.flags & FI_RESULT_READERROR;
                matches.push(more);
                last = more;
            }
            rec.notes = readError ? ["a read failed: the answer rests on fewer bytes"] : [];
            if (options.keepGoing) {
                rec.matches = matches.map(function (m) { return answer(m, first.content); });
                // The first is the answer, as the tool gives it.
                for (const k of ["name", "mime", "puid", "version", "basis"]) rec.matches[0][k] = rec[k];
            }
            withSlots(rec, src);
            rec.warnings = warningWords(first.warnings | (readError ? FI_WARNING_READ_ERROR : 0));
            rec.pronom = first.pronom;
            rec.pronom_warnings = first.pronomWarnings;
            return rec;
        } finally {
            sources.delete(id);
        }
    }

    // Slots of the record that other parts of the library fill in: warnings about the file, and
    // the answer of the PRONOM signatures; and what was read.
    function withSlots(rec, src) {
        rec.warnings = [];
        // A File's time of last modification, in the tool's words; bytes in memory have none.
        rec.modified = src && src.blob && src.blob.lastModified ? isoSeconds(src.blob.lastModified) : null;
        rec.hash = null;
        rec.pronom = null;
        rec.read = { calls: src ? src.calls : 0, bytes: src ? src.bytes : 0 };
        return rec;
    }

    // The record of data that could not be identified at all, in the host's words (IOERR codes).
    function failed(name, size, code) {
        const errnum = core._vyfi_error_errno(code);
        return withSlots({ path: name, size: size, id: null, name: null, mime: null, puid: null, version: null,
                           table_name: null, basis: null,
                           error: { code: errnum ? str(core._vyfi_errno_name(errnum)) : null, errno: errnum || null,
                                    library_code: code, message: str(core._vyfi_error_string(code)) },
                           notes: [] }, null);
    }

    // The keywords of FI_WARNING_* bits, in bit order.
    function warningWords(bits) {
        const out = [];
        for (let bit = 1; bit && bit <= bits; bit <<= 1)
            if (bits & bit) {
                const w = str(core._vyfi_warning_string(bit));
                if (w) out.push(w);
            }
        return out;
    }

    function isoSeconds(ms) { return new Date(Math.floor(ms / 1000) * 1000).toISOString().replace(".000Z", "Z"); }

    // identifyFile(blob, name, options): a Promise of identify's record for a File or Blob, whose
    // first 64 KiB and last 16 KiB are read ahead without blocking, so that many files can be
    // read at once; what identification asks beyond them is read synchronously, in a worker.
    // On a page's main thread a file that needs more gets the note of a failed read.
    // A File that cannot be read at all (gone, or no longer readable) is a record with the
    // error of a failed read.
    async function identifyFile(blob, name, options) {
        await ready;
        if (typeof Blob === "undefined" || !(blob instanceof Blob))
            throw new TypeError("vyfi.identifyFile: expected a File or Blob");
        if (name === undefined || name === null) name = typeof blob.name === "string" ? blob.name : "";
        name = String(name);
        const size = blob.size;
        const tailAt = size > HEAD_AHEAD ? Math.max(HEAD_AHEAD, size - TAIL_AHEAD) : size;
        let head, tail;
        try {
            [head, tail] = await Promise.all([size ? bytesOf(blob.slice(0, Math.min(size, HEAD_AHEAD))) : new Uint8Array(0),
                                              tailAt < size ? bytesOf(blob.slice(tailAt, size)) : null]);
        } catch (e) {
            return failed(name, size, IOERR_READ);
        }
        const src = blobSource(blob, head, tailAt, tail);
        src.calls = (size ? 1 : 0) + (tail ? 1 : 0);
        src.bytes = head.length + (tail ? tail.length : 0);
        return identifySource(src, name, options || {});
    }

    // Every known file ID with its name, MIME type (null where none is registered) and PUID.
    function formats() {
        if (!core) throw new Error("vyfi: await vyfi.ready first");
        const out = [];
        for (let id = core._vyfi_next_id(1); id; id = core._vyfi_next_id(0))
            out.push({ id: id, name: tableName(id), mime: str(core._vyfi_mime(id)), puid: str(core._vyfi_puid(id)) });
        return out;
    }

    function version() { return core ? str(core._vyfi_version()) : null; }

    const api = { ready: null, identify: identify, identifyFile: identifyFile, formats: formats, version: version };
    api.ready = ready;
    return api;
});
