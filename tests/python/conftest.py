import json
import os
import pathlib
import subprocess

import pytest

HERE = pathlib.Path(__file__).resolve().parent
SAMPLES = pathlib.Path(os.environ.get("VYFI_SAMPLES", HERE.parent.parent / "samples"))
CLI = os.environ.get("VYFI_CLI", str(HERE.parent.parent / "build" / "vyfi"))


@pytest.fixture(scope="session")
def samples():
    files = sorted(p for p in SAMPLES.iterdir() if p.is_file())
    assert files, f"no samples in {SAMPLES}"
    return files


def cli_tsv(*args):
    """Runs the command-line tool with --format tsv and parses its records into
    {path: (id, name)}; an unreadable file is (65535, 'error: reason')."""
    out = subprocess.run([CLI, "--format", "tsv", *args], capture_output=True, check=False)
    assert out.returncode in (0, 1), out.stderr
    rows = {}
    for line in out.stdout.decode("utf-8", "surrogateescape").splitlines():
        fid, name, path = line.split("\t", 2)
        rows[path] = (int(fid), name)
    return rows


def cli_json(*args):
    """Runs the command-line tool with --format json and returns {path: record}."""
    out = subprocess.run([CLI, "--format", "json", *args], capture_output=True, check=False)
    assert out.returncode in (0, 1), out.stderr
    records = [json.loads(line) for line in out.stdout.decode("utf-8").splitlines()]
    return {r["path"]: r for r in records}


@pytest.fixture(scope="session")
def cli():
    return cli_tsv


@pytest.fixture(scope="session")
def cli_records():
    return cli_json
