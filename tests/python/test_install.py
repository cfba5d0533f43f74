"""cmake --install puts the package where the interpreter of the prefix looks, and the installed
extension finds the installed libraries, not the build tree's."""
import os
import subprocess
import sys
import sysconfig

import pytest

BUILD = os.environ.get("VYFI_BUILD_DIR")


@pytest.mark.skipif(not BUILD, reason="needs VYFI_BUILD_DIR, the build tree to install")
def test_an_installed_package_runs_from_its_prefix(tmp_path, samples):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True, capture_output=True)
    site = "dist-packages" if "dist-packages" in sysconfig.get_path("platlib") else "site-packages"
    pkg = prefix / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / site / "vyfi"
    ext = next(pkg.glob("_vyfi*.so"))
    assert {p.name for p in pkg.iterdir()} >= {"__init__.py", "dask.py", "_vyfi.pyi", "py.typed", ext.name}
    dyn = subprocess.run(["readelf", "-d", str(ext)], check=True, capture_output=True, text=True).stdout
    runpath = [l for l in dyn.splitlines() if "RUNPATH" in l or "RPATH" in l]
    assert runpath and "$ORIGIN" in runpath[0] and BUILD not in runpath[0], runpath
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(pkg.parent)
    gif = next(p for p in samples if p.suffix == ".gif")
    code = ("import vyfi, vyfi.dask, sys; r = vyfi.identify(sys.argv[1]); "
            "print(vyfi.__file__); print(r.id, r.name)")
    out = subprocess.run([sys.executable, "-c", code, str(gif)], env=env, cwd=tmp_path, check=True, capture_output=True,
                         text=True).stdout.splitlines()
    assert out == [str(pkg / "__init__.py"), "1503 GIF image"]
