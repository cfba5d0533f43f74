// The page: files chosen, or dropped (folders walked), go to the worker (worker.js), which
// identifies them and sends their records back in order, a few at a time; each becomes a row of
// the table as it arrives, and the summary and the CSV are made from the records.
"use strict";
(function () {
    const $ = (id) => document.getElementById(id);
    const records = [];
    let worker = null;
    let batch = 0;
    let pending = 0;
    let workerFailed = false;

    function status(text) { $("status").textContent = text; }

    function startWorker() {
        worker = new Worker("worker.js");
        worker.onmessage = function (event) {
            const m = event.data;
            if (m.batch !== batch) return;  // a batch cleared since
            if (m.fatal) {
                workerFailed = true;
                status(m.fatal);
                document.body.dataset.state = "failed";
                return;
            }
            if (m.records) {
                const rows = document.createDocumentFragment();
                for (const r of m.records) {
                    records.push(r);
                    rows.appendChild(rowOf(r));
                    // A large folder shows its counts as it goes.
                    if (records.length % 500 === 0) renderSummary();
                }
                $("results").tBodies[0].appendChild(rows);
                $("results-section").hidden = false;
                pending -= m.records.length;
                status(pending ? "Identifying… " + records.length + " done, " + pending + " to go"
                               : records.length + (records.length === 1 ? " file" : " files") + " identified");
            }
            if (m.done !== undefined && pending === 0) {
                renderSummary();
                document.body.dataset.state = "done";
                document.body.dataset.count = String(records.length);
            }
            $("csv").disabled = $("clear").disabled = records.length === 0;
        };
        worker.onerror = function (e) {
            workerFailed = true;
            status("The identification worker failed: " + (e.message || e));
            document.body.dataset.state = "failed";
        };
        status("Ready: choose or drop files.");
        document.body.dataset.state = "ready";
    }

    // path: where the file lies inside what was chosen (a folder's relative path), else its name.
    function identify(list) {
        if (!list.length || workerFailed) return;
        pending += list.length;
        document.body.dataset.state = "busy";
        status("Identifying " + pending + (pending === 1 ? " file…" : " files…"));
        worker.postMessage({ batch: batch, files: list });
    }

    // In the order of their paths, as vyfi -r walks a directory.
    const byPath = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

    function fromInput(input) {
        const list = Array.from(input.files, (f) => ({ file: f, path: f.webkitRelativePath || f.name }));
        input.value = "";
        identify(list.sort(byPath));
    }

    // A dropped folder is walked through its entries, each directory read to its end; a loop
    // cannot arise (entries are a tree) and the walk is iterative.
    async function fromDrop(items) {
        const list = [];
        const queue = [];
        for (const item of items) {
            const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
            if (entry) queue.push(entry);
            else if (item.getAsFile && item.getAsFile()) list.push({ file: item.getAsFile(), path: item.getAsFile().name });
        }
        const fileOf = (e) => new Promise((resolve) => e.file(resolve, () => resolve(null)));
        const batchOf = (r) => new Promise((resolve) => r.readEntries(resolve, () => resolve([])));
        while (queue.length) {
            const e = queue.shift();
            if (e.isFile) {
                const f = await fileOf(e);
                if (f) list.push({ file: f, path: e.fullPath.replace(/^\//, "") });
            } else if (e.isDirectory) {
                const reader = e.createReader();
                for (let got = await batchOf(reader); got.length; got = await batchOf(reader)) queue.push(...got);
            }
        }
        identify(list.sort(byPath));
    }

    function cell(tr, label, text, cls) {
        const td = document.createElement("td");
        td.dataset.label = label;
        if (cls) td.className = cls;
        td.textContent = text === null || text === undefined ? "" : String(text);
        tr.appendChild(td);
    }

    function rowOf(r) {
        const tr = document.createElement("tr");
        tr.dataset.record = JSON.stringify(r);
        if (r.error) tr.className = "error";
        cell(tr, "Path", r.path, "path");
        cell(tr, "Name", r.error ? "error: " + r.error.message : r.name, "name");
        if (r.notes && r.notes.length) tr.lastChild.title = r.notes.join("; ");
        cell(tr, "MIME", r.mime, "mime");
        cell(tr, "PUID", r.puid, "puid");
        cell(tr, "Basis", r.basis ? r.basis.text : "", "basis");
        return tr;
    }

    function summaryRows() {
        const by = new Map();
        for (const r of records) {
            const key = r.error ? "(could not be read)" : r.name;
            by.set(key, (by.get(key) || 0) + 1);
        }
        return Array.from(by, ([name, count]) => ({ name, count }))
            .sort((a, b) => b.count - a.count || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    }

    function renderSummary() {
        const body = $("summary").tBodies[0];
        body.textContent = "";
        for (const row of summaryRows()) {
            const tr = document.createElement("tr");
            cell(tr, "Format", row.name);
            cell(tr, "Files", row.count, "num");
            cell(tr, "Share", (100 * row.count / records.length).toFixed(1) + " %", "num");
            body.appendChild(tr);
        }
        $("summary-section").hidden = records.length === 0;
    }

    // The CSV of vyfi --format csv: RFC 4180, a header row, CRLF line ends.
    function csvField(v) {
        const s = v === null || v === undefined ? "" : String(v);
        return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s;
    }
    function csv() {
        let out = "path,size,id,name,mime,puid,basis,error_code,error_message,notes," +
                  "table_name,version,warnings,modified,hash,errno,library_code," +
                  "pronom_puids,pronom_basis,pronom_warnings\r\n";
        for (const r of records) {
            const e = r.error;
            // PRONOM's formats, their bases and warnings, each list joined by "; ".
            const p = r.pronom || [];
            const warnings = [];
            for (const m of p) for (const w of m.warnings) warnings.push(m.puid + ": " + w);
            out += [r.path, r.size, r.id, r.name, r.mime, r.puid, r.basis ? r.basis.text : "",
                    e ? e.code : "", e ? e.message : "", (r.notes || []).join("; "),
                    r.table_name, r.version, (r.warnings || []).join(";"), r.modified, r.hash,
                    e ? e.errno : "", e ? e.library_code : "",
                    p.map((m) => m.puid).join(";"), p.map((m) => m.puid + ": " + m.basis.text).join("; "),
                    warnings.join("; ")]
                .map(csvField).join(",") + "\r\n";
        }
        return out;
    }
    window.vyfiCsv = csv;

    $("files").addEventListener("change", (e) => fromInput(e.target));
    $("folder").addEventListener("change", (e) => fromInput(e.target));
    $("csv").addEventListener("click", function () {
        const a = document.createElement("a");
        a.href = URL.createObjectURL(new Blob([csv()], { type: "text/csv" }));
        a.download = "vyfi.csv";
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    });
    $("clear").addEventListener("click", function () {
        batch += 1;
        pending = 0;
        records.length = 0;
        $("results").tBodies[0].textContent = "";
        renderSummary();
        $("results-section").hidden = true;
        $("csv").disabled = $("clear").disabled = true;
        status("Ready: choose or drop files.");
        document.body.dataset.state = "ready";
    });
    const drop = $("drop");
    ["dragenter", "dragover"].forEach((t) => drop.addEventListener(t, (e) => { e.preventDefault(); drop.classList.add("over"); }));
    ["dragleave", "drop"].forEach((t) => drop.addEventListener(t, () => drop.classList.remove("over")));
    drop.addEventListener("drop", (e) => { e.preventDefault(); fromDrop(Array.from(e.dataTransfer.items)); });

    startWorker();
})();
