// make bench-wasm: the WebAssembly module's size, and its identifications per second in node
// against the native library on the same buffers (vyfi_bench_buffers, one thread each).
//
//     node bench_wasm.js WEB_DIR NATIVE_BENCH SAMPLES_DIR
"use strict";
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");

const [webDir, nativeBench, samplesDir] = process.argv.slice(2);
if (!webDir || !nativeBench || !samplesDir) {
    console.error("usage: bench_wasm.js WEB_DIR NATIVE_BENCH SAMPLES_DIR");
    process.exit(2);
}

function sizes() {
    console.log("file               bytes   gzip -9");
    for (const name of ["vyfi-core.wasm", "vyfi-core.js", "vyfi.js", "worker.js", "page.js", "index.html"]) {
        const data = fs.readFileSync(path.join(webDir, name));
        const gz = zlib.gzipSync(data, { level: 9 });
        console.log(name.padEnd(16) + String(data.length).padStart(8) + String(gz.length).padStart(10));
    }
}

// Rounds over every buffer until a second has passed (at least three), best of three runs:
// the same loop as the native bench, which runs in its own process in between.
function rate(files, fn) {
    let best = 0;
    for (let k = 0; k < 3; ++k) {
        const t0 = process.hrtime.bigint();
        let n = 0;
        let secs = 0;
        for (let round = 0; round < 3 || secs < 1.0; ++round) {
            for (const f of files) fn(f);
            n += files.length;
            secs = Number(process.hrtime.bigint() - t0) / 1e9;
        }
        best = Math.max(best, n / secs);
    }
    return best;
}

async function main() {
    const vyfi = require(path.resolve(webDir, "vyfi.js"));
    await vyfi.ready;
    const names = fs.readdirSync(samplesDir).sort().map((n) => path.join(samplesDir, n))
        .filter((p) => fs.statSync(p).isFile());
    const files = names.map((p) => ({ name: p, data: new Uint8Array(fs.readFileSync(p)) }));

    // The same file IDs from both, in the native bench's checksum.
    let ids = 0;
    for (const f of files) ids = (ids * 31 + vyfi.identify(f.data, f.name).id) % 1000000007;

    sizes();
    console.log("");
    // Alternating rounds, the best of each: a shared machine's load moves both alike.
    const native = {};
    let wasm = 0;
    for (let k = 0; k < 3; ++k) {
        for (const line of execFileSync(nativeBench, names).toString().trim().split("\n")) {
            const r = JSON.parse(line);
            if (!native[r.handle] || native[r.handle].per_second < r.per_second) native[r.handle] = r;
        }
        wasm = Math.max(wasm, rate(files, (f) => vyfi.identify(f.data, f.name)));
    }
    const nativeReader = native.reader;
    const fmt = (x) => Math.round(x).toLocaleString("en-US").padStart(10);
    console.log(files.length + " samples in memory, one thread, " + os.cpus().length + " cores, node " + process.version);
    console.log("identifications/s");
    for (const r of Object.values(native)) console.log("  native, " + (r.handle + " handle").padEnd(22) + fmt(r.per_second));
    console.log("  wasm in node, vyfi.identify" + fmt(wasm) + "   (" + (wasm / nativeReader.per_second).toFixed(2) +
                " of native through a read function)");
    for (const r of Object.values(native)) {
        if (r.ids % 1000000007 !== ids % 1000000007) {
            console.error("the module's file IDs differ from the native library's (" + ids + " vs " + r.ids + ")");
            process.exit(1);
        }
    }
}

main().catch((e) => { console.error(e); process.exit(1); });
