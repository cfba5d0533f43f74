"""Builds the vyfi Python package with the project's own CMake, offline:

    pip install --no-build-isolation .

The extension and the two libraries it loads (libvy_fi, libvy_ut) go into the package
directory together, the extension finding them through a run path of $ORIGIN, so the
installed package needs nothing else of this tree.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def library_version():
    # The version vyfi.__version__ reports: the library's own, from its public header.
    header = (ROOT / "source" / "common" / "vykfi.h").read_text()
    return ".".join(re.search(rf"#define VYFI_VERSION_{part} (\d+)", header).group(1)
                    for part in ("MAJOR", "MINOR", "PATCH"))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        temp = pathlib.Path(self.build_temp).resolve()
        build, stage = temp / "cmake", temp / "stage"
        jobs = os.environ.get("VYFI_JOBS", str(min(4, os.cpu_count() or 1)))
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython3_EXECUTABLE={sys.executable}", "-DVYFI_PYTHON=ON",
                        "-DVYFI_BUILD_TESTS=OFF", "-DVYFI_BUILD_BENCHMARKS=OFF",
                        "-DVYFI_PYTHON_INSTALL_DIR=python", "-DVYFI_PYTHON_RPATH=$ORIGIN"], check=True)
        subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target", "vyfi_python"], check=True)
        subprocess.run(["cmake", "--install", str(build), "--prefix", str(stage), "--component", "python"],
                       check=True)
        dest = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        dest.mkdir(parents=True, exist_ok=True)
        for so in (stage / "python" / "vyfi").glob("_vyfi*.so"):
            shutil.copy2(so, dest / so.name)
        # Under the names the extension asks for (the sonames), as files, not links.
        for lib in (build / "python" / "runtime-libraries.txt").read_text().split():
            shutil.copy(lib, dest / os.path.basename(lib))


# setuptools' own work files stay out of the CMake build tree and out of the sources.
WORK = ROOT / "build-python"
WORK.mkdir(exist_ok=True)

setup(
    name="vyfi",
    version=library_version(),
    description="File-format identification with libvy_fi",
    packages=["vyfi"],
    package_dir={"": "python"},
    package_data={"vyfi": ["_vyfi.pyi", "py.typed"]},
    ext_modules=[Extension("vyfi._vyfi", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    extras_require={"dask": ["dask", "distributed", "pandas"]},
    # `vyfi FILE...` (and `python -m vyfi`): one "FILE: NAME" line per file.
    entry_points={"console_scripts": ["vyfi = vyfi.__main__:main"]},
    # No licence of the project's own is granted yet; NOTICE gives the terms of the PRONOM data.
    license="LicenseRef-Proprietary",
    license_files=["NOTICE"],
    classifiers=["License :: Other/Proprietary License", "Programming Language :: C++",
                 "Programming Language :: Python :: 3", "Topic :: System :: Filesystems"],
    python_requires=">=3.9",
    zip_safe=False,
    options={"build": {"build_base": str(WORK)}, "egg_info": {"egg_base": str(WORK)}},
)
