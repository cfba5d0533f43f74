// Types of vyfi.js: file-format identification in the browser, a worker or node.

/** How the answer was reached, in the words of vyfi --format json. */
export interface Basis {
    kind: "pattern" | "classid" | "extension" | "recogniser" | "content" | "none";
    /** The 1-based table row that decided. */
    row?: number;
    /** The row in the table's notation, e.g. ^0 "GIF8" (37/39) -> 1503 */
    rule?: string;
    /** The recogniser that settled it, e.g. "FIHtml". */
    recogniser?: string;
    /** The content of a file that no row claims. */
    class?: "empty" | "ascii" | "utf-8" | "utf-16" | "binary";
    /** e.g. "row 122: ^0 "GIF8" (37/39) -> 1503", "no row; content: binary" */
    text: string;
}

export interface Answer {
    id: number;
    name: string;
    mime: string;
    /** The PRONOM format identifier, where one fits. */
    puid: string | null;
    basis: Basis;
}

/** The record of vyfi --format json, with what was read. */
export interface FileRecord {
    path: string;
    size: number | null;
    id: number | null;
    name: string | null;
    mime: string | null;
    puid: string | null;
    basis: Basis | null;
    /** An input that could not be identified at all: the host's code and words. */
    error: { code: number; message: string } | null;
    notes: string[];
    /** With keepGoing: every row that claims the data, in table order (vyfi -k). */
    matches?: Answer[];
    /** Filled by later parts of the library; empty for now. */
    warnings: string[];
    pronom: unknown | null;
    /** The warnings of PRONOM's answer as a whole ("several formats match", "limit reached"). */
    pronom_warnings: string[] | null;
    /** Reads and bytes taken from the data. */
    read: { calls: number; bytes: number };
}

export interface Options {
    keepGoing?: boolean;
}

export interface Format {
    id: number;
    name: string;
    mime: string | null;
    puid: string | null;
}

/** Resolves when the WebAssembly module is loaded. */
export const ready: Promise<unknown>;
/** Bytes, or a File/Blob in a Web Worker (read synchronously, in slices). */
export function identify(data: Uint8Array | ArrayBuffer | ArrayBufferView | Blob, name?: string, options?: Options): FileRecord;
/** A File or Blob anywhere: its ends are read ahead, the rest (rarely needed) in a worker only. */
export function identifyFile(file: Blob, name?: string, options?: Options): Promise<FileRecord>;
export function formats(): Format[];
/** The library's version, once ready. */
export function version(): string | null;
