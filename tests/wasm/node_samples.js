// The WebAssembly module in node against the native tool: every sample, and damaged copies of
// each (cut short, bytes overwritten), gets the record vyfi --format json gives it, and the
// same matches as vyfi -k; a file far larger than what identification reads is asked only for
// the bytes it needs.
//
//     node node_samples.js WEB_DIR VYFI SAMPLES_DIR
// Exit 77 (skipped) when WEB_DIR holds no module (make wasm was not run).
"use strict";
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const util = require("node:util");
const { test } = require("node:test");

const [webDir, cli, samplesDir] = process.argv.slice(2);
if (!webDir || !cli || !samplesDir) {
    console.error("usage: node_samples.js WEB_DIR VYFI SAMPLES_DIR");
    process.exit(2);
}
if (!fs.existsSync(path.join(webDir, "vyfi-core.wasm"))) {
    console.log("no WebAssembly module in " + webDir + " (make wasm): skipped");
    process.exit(77);
}
const vyfi = require(path.resolve(webDir, "vyfi.js"));

function cliRecords(args, files) {
    const out = execFileSync(cli, ["--format", "json", ...args, "--", ...files], { maxBuffer: 64 << 20 });
    return out.toString("utf8").trim().split("\n").map((l) => JSON.parse(l));
}

// The fields the tool prints, as the module gives them for the same bytes and name.
function compare(files, args, options) {
    const want = cliRecords(args, files);
    assert.equal(want.length, files.length);
    let differ = [];
    files.forEach((f, k) => {
        const got = vyfi.identify(new Uint8Array(fs.readFileSync(f)), f, options);
        const same = {};
        // Bytes in memory have no modification time; everything else is the file's record.
        want[k].modified = null;
        for (const key of Object.keys(want[k])) same[key] = got[key];
        try {
            assert.deepStrictEqual(same, want[k]);
        } catch (e) {
            differ.push(f + "\n  cli:  " + JSON.stringify(want[k]) + "\n  wasm: " + JSON.stringify(same));
        }
    });
    assert.equal(differ.length, 0, differ.length + " of " + files.length + " differ:\n" + differ.slice(0, 10).join("\n"));
}

const samples = fs.readdirSync(samplesDir).sort().map((n) => path.join(samplesDir, n))
    .filter((p) => fs.statSync(p).isFile());

// Cut at a few places, and a few bytes overwritten, from a fixed seed: the recognisers' paths
// through damaged structure, where a width of size_t or an unchecked offset would show.
function damaged(dir) {
    let seed = 0x5eed;
    const next = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 8;
    const out = [];
    for (const p of samples) {
        const b = fs.readFileSync(p);
        const base = path.basename(p);
        const cuts = new Set([0, 1, 7, Math.floor(b.length / 3), Math.floor(b.length / 2), Math.max(0, b.length - 7)]);
        for (const n of cuts) {
            if (n >= b.length) continue;
            const f = path.join(dir, "cut" + n + "-" + base);
            fs.writeFileSync(f, b.subarray(0, n));
            out.push(f);
        }
        for (let v = 0; v < 4 && b.length; ++v) {
            const c = Buffer.from(b);
            for (let k = 0; k < 1 + (next() % 8); ++k) c[next() % c.length] = next() & 0xff;
            const f = path.join(dir, "flip" + v + "-" + base);
            fs.writeFileSync(f, c);
            out.push(f);
        }
    }
    return out;
}

test("module loads and lists the formats the tool lists", async () => {
    await vyfi.ready;
    const listed = execFileSync(cli, ["--list"]).toString("utf8").trim().split("\n");
    const formats = vyfi.formats();
    assert.ok(formats.length > 200, "only " + formats.length + " formats");
    assert.equal(formats.length, listed.length);
    for (const f of formats) assert.ok(listed.some((l) => l.includes(String(f.id)) && l.includes(f.name)), f.id + " " + f.name);
    assert.equal(formats.find((f) => f.id === 1503).mime, "image/gif");
});

test("every sample: the record of vyfi --format json", async () => {
    await vyfi.ready;
    compare(samples, [], {});
});

test("every sample: the matches of vyfi -k", async () => {
    await vyfi.ready;
    compare(samples, ["-k"], { keepGoing: true });
});

test("every sample as a Blob read ahead: the record of vyfi --format json", async () => {
    await vyfi.ready;
    const want = cliRecords([], samples);
    const differ = [];
    for (const [k, f] of samples.entries()) {
        const got = await vyfi.identifyFile(new Blob([fs.readFileSync(f)]), f);
        want[k].modified = null;  // a Blob, not a File, has no modification time
        const same = {};
        for (const key of Object.keys(want[k])) same[key] = got[key];
        if (!util.isDeepStrictEqual(same, want[k])) differ.push(f + ": " + JSON.stringify(same));
    }
    assert.deepEqual(differ, []);
});

test("damaged samples: the records of vyfi --format json", async () => {
    await vyfi.ready;
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vyfi-wasm-"));
    try {
        const files = damaged(dir);
        assert.ok(files.length > 5 * samples.length);
        compare(files, [], {});
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
});

test("a large file is asked only for what identification reads", async () => {
    await vyfi.ready;
    const big = 32 << 20;
    for (const name of ["letter.doc", "noise.bin", "page.ps", "bundle.tar", "index.html"]) {
        const head = fs.readFileSync(path.join(samplesDir, name));
        const data = new Uint8Array(big);
        data.set(head);
        const r = vyfi.identify(data, name);
        assert.equal(r.size, big);
        assert.ok(r.read.bytes <= 512 * 1024, name + ": " + r.read.bytes + " bytes in " + r.read.calls + " reads");
        assert.ok(r.read.calls <= 40, name + ": " + r.read.calls + " reads");
    }
});

test("a large Blob is read ahead at its ends only", async () => {
    await vyfi.ready;
    const data = new Uint8Array(32 << 20);
    data.set(fs.readFileSync(path.join(samplesDir, "letter.doc")));
    const r = await vyfi.identifyFile(new Blob([data]), "large.doc");
    assert.equal(r.id, vyfi.identify(data, "large.doc").id);
    assert.equal(r.size, 32 << 20);
    assert.deepEqual(r.read, { calls: 2, bytes: (64 + 16) * 1024 });
    // An empty Blob: nothing to read ahead, nothing read.
    const empty = await vyfi.identifyFile(new Blob([]), "empty");
    assert.equal(empty.basis.class, "empty");
    assert.deepEqual(empty.read, { calls: 0, bytes: 0 });
});

test("a source that fails to read gives the tool's note, not a crash", async () => {
    await vyfi.ready;
    // A typed array whose reads throw, as a File does that changed since it was chosen.
    const bad = new Uint8Array(4096);
    Object.defineProperty(bad, "subarray", { value: () => { throw new Error("gone"); } });
    const r = vyfi.identify(bad, "gone.bin");
    assert.equal(r.error, null);
    assert.equal(r.id, 1999);
    assert.deepEqual(r.notes, ["a read failed: the answer rests on fewer bytes"]);
    assert.throws(() => vyfi.identify("not bytes"), TypeError);
    await assert.rejects(vyfi.identifyFile(new Uint8Array(4)), TypeError);

    // A File that can no longer be read at all: the record of a failed read, in the host's words.
    class Gone extends Blob {
        slice() { return { arrayBuffer: () => Promise.reject(new Error("NotReadableError")) }; }
    }
    const gone = await vyfi.identifyFile(new Gone([new Uint8Array(10)]), "gone.doc");
    assert.equal(gone.id, null);
    // The error's number is the platform's (emscripten numbers EIO its own way); its name is EIO.
    assert.deepEqual({ ...gone.error, errno: typeof gone.error.errno },
                     { code: "EIO", errno: "number", library_code: 12, message: "Read error" });
});
