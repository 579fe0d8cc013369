#!/usr/bin/python3
"""The README followed as a new user follows it: its commands, taken from the
README itself, run in the order written on a clean clone of the work tree's
HEAD, installing into a scratch prefix; every path the README names exists
after the step that makes it.

    readme_order_test.py SOURCE_DIR

- "Quick start" has exactly two commands, scripts/run.sh and scripts/test.sh.
  run.sh runs (with --version, so that the program it starts ends at once);
  after it, every build/... path that the README names outside "Installing"
  exists, but the benchmarks' (build/bench/) and those of "For developers".
  test.sh is the test suite that runs this test, so it is not run again:
  those paths must be outputs of its build.
- "Installing" runs as written, but into a scratch prefix (the README says
  any prefix will do) and with `apt-get install --simulate` for
  `sudo apt-get install`, which would change this machine. A build/... path
  in a command must exist before it runs, one in its comment after it; every
  file of the table of installed files exists in the prefix after
  `cmake --install`.

Exit status: 0 passed, 1 failed, 77 skipped (not a git work tree, or no git).
"""

import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

BUILD_PATH = re.compile(r"(?<![\w/.-])(?:\./)?build/[\w@.+/-]*\w")


def fail(message):
    print(f"FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def sections(readme):
    """The README's sections by title ("## Title"), the text before the first
    under ""."""
    found = {}
    title = ""
    for line in readme.splitlines(keepends=True):
        if line.startswith("## "):
            title = line[3:].strip()
        found[title] = found.get(title, "") + line
    return found


def shell_blocks(text):
    """The ```sh blocks of a section, each a list of (command, comment)."""
    blocks = []
    for block in re.findall(r"^```sh\n(.*?)^```", text, re.S | re.M):
        commands = []
        for line in block.splitlines():
            command, _, comment = line.partition("#")
            if command.strip():
                commands.append((command.strip(), comment.strip()))
        blocks.append(commands)
    return blocks


def build_paths(text):
    return sorted({path.removeprefix("./") for path in BUILD_PATH.findall(text)})


def installed_paths(installing):
    """The paths below the prefix in the first column of the table of
    installed files; `...` stands for any folders, `*` for any name."""
    paths = []
    for row in re.findall(r"^\| (.*?) \|", installing, re.M):
        paths += [p for p in re.findall(r"`([^`]+)`", row) if "/" in p]
    return [p.replace("...", "**") for p in paths]


def expect_paths(clone, paths, when):
    missing = [p for p in paths if not os.path.exists(os.path.join(clone, p))]
    if missing:
        fail(f"{when}, the README names {', '.join(missing)}, which do not exist")
    if paths:
        print(f"   {when}, these exist: {', '.join(paths)}")


def run(command, clone, log):
    print(f"$ {command}", flush=True)
    started = time.monotonic()
    with open(log, "a") as out:
        out.write(f"\n$ {command}\n")
        out.flush()
        done = subprocess.run(["bash", "-c", command], cwd=clone, stdout=out,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        with open(log) as out:
            print(out.read()[-6000:], file=sys.stderr)
        fail(f"exit status {done.returncode}: {command}")
    print(f"   ({time.monotonic() - started:.1f} s)")


def main():
    source = os.path.abspath(sys.argv[1])
    if shutil.which("git") is None:
        print("skipped: git is not installed")
        return 77
    if subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True).returncode:
        print(f"skipped: {source} is not a git work tree")
        return 77

    scratch = tempfile.mkdtemp(prefix="kelvarin-readme-")
    try:
        clone = os.path.join(scratch, "clone")
        prefix = os.path.join(scratch, "prefix")
        log = os.path.join(scratch, "commands.log")
        subprocess.run(["git", "clone", "-q", source, clone], check=True)
        head = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        subprocess.run(["git", "-C", clone, "checkout", "-q", head], check=True)
        with open(os.path.join(clone, "README.md")) as f:
            readme = f.read()
        parts = sections(readme)
        for title in ("Quick start", "Installing", "For developers"):
            if title not in parts:
                fail(f"the README has no section '{title}'")

        [quick_start] = shell_blocks(parts["Quick start"])
        commands = [command for command, _ in quick_start]
        if commands != ["./scripts/run.sh", "./scripts/test.sh"]:
            fail(f"the quick start is not ./scripts/run.sh, ./scripts/test.sh: {commands}")
        installing = shell_blocks(parts["Installing"])[0]
        elsewhere = build_paths("".join(text for title, text in parts.items()
                                        if title not in ("Installing", "For developers")))
        benchmarks = [p for p in elsewhere if p.startswith("build/bench/")]
        elsewhere = [p for p in elsewhere if p not in benchmarks]

        # A clone's build with the machine's build jobs limited as the suite's.
        os.environ.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        run(f"{commands[0]} --version", clone, log)
        expect_paths(clone, elsewhere, f"after {commands[0]}")

        for command, comment in installing:
            words = shlex.split(command)
            if words[:3] == ["cmake", "--install", "build"] and "--prefix" in words:
                words[words.index("--prefix") + 1] = prefix
                command = shlex.join(words)
            elif words[:3] == ["sudo", "apt-get", "install"]:
                command = shlex.join(["apt-get", "install", "--simulate"] + words[3:])
            expect_paths(clone, build_paths(command), f"before {command}")
            run(command, clone, log)
            expect_paths(clone, build_paths(comment), f"after {command}")
            if words[:2] == ["cmake", "--install"]:
                table = installed_paths(parts["Installing"])
                missing = [p for p in table if not glob.glob(os.path.join(prefix, p),
                                                             recursive=True)]
                if missing:
                    fail(f"the install into {prefix} has no {', '.join(missing)}")
                print(f"   the {len(table)} installed paths of the table are in the prefix")

        # ./scripts/test.sh builds every target; its paths are outputs of the build.
        targets = subprocess.run(["ninja", "-C", os.path.join(clone, "build"), "-t", "targets",
                                  "all"], capture_output=True, text=True, check=True).stdout
        outputs = {line.split(":")[0] for line in targets.splitlines()}
        developers = sorted(set(build_paths(parts["For developers"]) + benchmarks))
        missing = [p for p in developers if p.removeprefix("build/") not in outputs]
        if missing:
            fail(f"./scripts/test.sh builds no {', '.join(missing)}")
        print(f"   ./scripts/test.sh builds the {len(developers)} benchmarks and developers' paths")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
