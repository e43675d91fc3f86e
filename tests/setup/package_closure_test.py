#!/usr/bin/env python3
"""Checks that the setup's package lists cover every file the build read.

scripts/setup.sh installs without Recommends, so a package that the build
needs but that only a Recommends brings is missing on a fresh machine, while
a machine that already has it builds fine. This test finds such gaps without
a fresh machine: it collects the files under /usr that a finished build read
(the CMake files its configure loaded, the headers each object included, the
libraries each program linked) and the Python modules the tests and
benchmarks import, asks dpkg which packages hold them, and checks each
against the hard-dependency closure of the lists.

Objects of the tests, benchmarks and fuzz targets may need the test list;
everything else must be covered by the run list alone, since scripts/run
installs only that.

usage: package_closure_test.py BUILD_DIR SETUP_SH
exit status: 0 when covered, 1 when a package is missing, 2 on bad usage.
"""

import ast
import json
import os
import pathlib
import re
import subprocess
import sys

TEST_ONLY_DIRS = ("tests", "bench", "fuzz")


def setup_lists(setup_sh):
    script = ('source "$1"; printf "%s " "${RV_RUN_PACKAGES[@]}"; echo; '
              'printf "%s " "${RV_TEST_PACKAGES[@]}"; echo')
    out = subprocess.run(["bash", "-c", script, "bash", setup_sh],
                         check=True, capture_output=True, text=True).stdout
    run, test = out.splitlines()
    return run.split(), test.split()


def usr_paths(text):
    return {tok for tok in re.split(r"[\s\\\"]+", text) if tok.startswith("/usr/")}


def scope_of(build_dir, path):
    top = path.relative_to(build_dir).parts[0]
    return "test" if top in TEST_ONLY_DIRS else "run"


def files_read(build_dir):
    """Maps each file under /usr the build read to 'run' or 'test'."""
    needed = {}

    def add(paths, scope):
        for p in paths:
            # A file the programs need outranks one only the tests need.
            if needed.get(p) != "run":
                needed[p] = scope

    # The configure's own dependencies: every CMake file it loaded.
    makefile_cmake = build_dir / "CMakeFiles" / "Makefile.cmake"
    if not makefile_cmake.is_file():
        sys.exit(f"package_closure_test: {makefile_cmake} missing; configure first")
    add(usr_paths(makefile_cmake.read_text()), "test")
    for depfile in build_dir.rglob("*.o.d"):
        add(usr_paths(depfile.read_text(errors="replace")), scope_of(build_dir, depfile))
    for link in build_dir.rglob("link.txt"):
        add(usr_paths(link.read_text()), scope_of(build_dir, link))
    return {p: s for p, s in needed.items() if pathlib.Path(p).exists()}


# A fresh machine's python3 is Debian's, whatever runs this test (a pyenv
# first on PATH finds modules a fresh machine lacks).
DEBIAN_PYTHON = "/usr/bin/python3"

FIND_MODULES = """
import importlib.util, json, sys
found = {}
for name in sys.argv[1:]:
    module = importlib.util.find_spec(name)
    found[name] = {"origin": module.origin if module else None, "stdlib": name in sys.stdlib_module_names}
print(json.dumps(found))
"""


def python_modules_imported(source_dir):
    """The files under /usr of the modules the Python tests and benchmarks
    import, beside the project's own (a .py file of theirs), as Debian's
    python3 finds them."""
    scripts = [p for d in TEST_ONLY_DIRS for p in (source_dir / d).rglob("*.py")]
    own = {script.stem for script in scripts}
    importers = {}
    for script in scripts:
        for node in ast.walk(ast.parse(script.read_text(), str(script))):
            if isinstance(node, ast.Import):
                names = [alias.name.split(".")[0] for alias in node.names]
            elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
                names = [node.module.split(".")[0]]
            else:
                continue
            for name in names:
                if name not in own:
                    importers.setdefault(name, script.relative_to(source_dir))
    python = DEBIAN_PYTHON if os.path.exists(DEBIAN_PYTHON) else sys.executable
    found = json.loads(subprocess.run([python, "-c", FIND_MODULES, *sorted(importers)], check=True,
                                      capture_output=True, text=True).stdout)
    files = set()
    for name, where in found.items():
        origin = where["origin"]
        if origin and origin.startswith("/usr/"):
            files.add(origin)
        elif not where["stdlib"]:
            files.add(f"(no Debian package) python module {name} ({origin or 'not installed'}), "
                      f"imported by {importers[name]}")
    return files


def owners(paths):
    """Maps each path to the packages that hold it; unowned paths are left out."""
    def query(batch):
        result = subprocess.run(["dpkg-query", "-S", *batch], capture_output=True, text=True)
        found = {}
        for line in result.stdout.splitlines():
            if line.startswith("diversion "):
                continue
            pkgs, _, path = line.partition(": ")
            found[path.strip()] = {p.strip().split(":")[0] for p in pkgs.split(",")}
        return found

    paths = sorted(paths)
    found = query(paths)
    # A link managed by update-alternatives (/usr/bin/c++) belongs to no
    # package, its target does; with a merged /usr, some packages register
    # their files under /lib or /bin.
    alias = {}
    for p in (p for p in paths if p not in found):
        target = os.path.realpath(p)
        alias[target] = p
        if re.match(r"/usr/(lib|bin|sbin)/", target):
            alias[target[len("/usr"):]] = p
    if alias:
        for path, pkgs in query(list(alias)).items():
            found.setdefault(alias[path], pkgs)
    return found


def closure(packages):
    out = subprocess.run(
        ["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
         "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances", *packages],
        check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        if line and not line[0].isspace():
            names.add(line.strip().strip("<>").split(":")[0])
        elif line.startswith("    "):
            # The packages providing a virtual one.
            names.add(line.strip().strip("<>").split(":")[0])
    return names


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    build_dir = pathlib.Path(sys.argv[1]).resolve()
    run_list, test_list = setup_lists(sys.argv[2])
    needed = files_read(build_dir)
    source_dir = pathlib.Path(sys.argv[2]).resolve().parent.parent
    for path in python_modules_imported(source_dir):
        needed.setdefault(path, "test")
    held = owners(needed)
    covered = {"run": closure(run_list), "test": closure(run_list + test_list)}

    problems = {}
    for path, scope in sorted(needed.items()):
        pkgs = held.get(path)
        if pkgs is None:
            problems.setdefault(f"(no package) {path}", path)
        elif not pkgs & covered[scope]:
            key = " or ".join(sorted(pkgs))
            where = "" if scope == "test" else " (scripts/run installs only the run list)"
            problems.setdefault(f"{key}{where}", path)
    for what, path in problems.items():
        print(f"missing package: {what}\n    needed by {path}")
    print(f"{len(needed)} files under /usr read by the build, "
          f"{len({p for s in held.values() for p in s})} packages, {len(problems)} missing")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
