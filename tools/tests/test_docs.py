#!/usr/bin/env python3
"""The docs say what the program does: its version, its caps, its options,
its packages and its sample output, each read from the program (or the
build files that make it) and from the docs, and compared.

Run by ctest:  test_docs.py --tool PATH --source DIR [--emulator=COMMAND]
                            [--python=EXE --python-site=DIR]
"""
import argparse
import glob
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

ARGS = None

NUMBER_WORDS = {2: "two", 3: "three", 4: "four", 5: "five", 6: "six", 7: "seven", 8: "eight", 9: "nine",
                10: "ten"}


def tool():
    return [*shlex.split(ARGS.emulator or ""), ARGS.tool]


def run(*args, cwd=None):
    return subprocess.run([*tool(), *args], capture_output=True, timeout=120, cwd=cwd)


def source(path):
    with open(os.path.join(ARGS.source, path), encoding="utf-8") as f:
        return f.read()


def man_text():
    """The man page as a reader sees its words: no font changes, plain hyphens."""
    text = source("tools/zorid3-dump.1")
    text = re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-").replace("\\(aq", "'")
    return text


def help_text():
    proc = run("--help")
    assert proc.returncode == 0, proc.stderr
    return proc.stdout.decode("utf-8")


def one_line(text):
    """Text with its line breaks as spaces, for phrases that wrap."""
    return re.sub(r"\s+", " ", text)


def v23_frame(fid, data, flags=0):
    return fid.encode() + struct.pack(">IH", len(data), flags) + data


def v23_tag(body):
    size = bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0))
    return b"ID3\x03\x00\x00" + size + body


class Versions(unittest.TestCase):
    """One version, project()'s, as --version reports it, everywhere it is named."""

    def test_the_docs_name_the_programs_version(self):
        proc = run("--version")
        self.assertEqual(proc.returncode, 0)
        m = re.match(r"zorid3-dump (\d+\.\d+\.\d+) ", proc.stdout.decode())
        self.assertIsNotNone(m, proc.stdout)
        version = m.group(1)

        th = re.search(r'^\.TH \S+ 1 "[^"]*" "zorid3tag ([\d.]+)"', source("tools/zorid3-dump.1"), re.M)
        self.assertEqual(th and th.group(1), version, "the man page's header")

        # The change log's first section is the version being made, named in
        # its first line, or the release just made, named in its heading.
        log = source("CHANGELOG.md")
        sections = re.findall(r"^## \[([^\]]+)\](.*)\n\n(.*)", log, re.M)
        self.assertTrue(sections)
        released = [tuple(map(int, name.split("."))) for name, _, _ in sections if name != "Unreleased"]
        name, _, first_line = sections[0]
        if name == "Unreleased":
            m = re.match(r"Version (\d+\.\d+\.\d+), not released yet", first_line)
            self.assertIsNotNone(m, "the Unreleased section begins 'Version X.Y.Z, not released yet': " + first_line)
            self.assertEqual(m.group(1), version, "the version CHANGELOG.md's Unreleased section names")
            self.assertGreater(tuple(map(int, version.split("."))), max(released), "above every release")
        else:
            self.assertEqual(name, version, "the release CHANGELOG.md names first")

        m = re.search(r"This is version (\d+\.\d+\.\d+)", source("README.md"))
        self.assertEqual(m and m.group(1), version, "the version the README states")

        if ARGS.python:
            got = subprocess.run([ARGS.python, "-c", "import zorid3tag; print(zorid3tag.__version__)"],
                                 capture_output=True, timeout=60,
                                 env={**os.environ, "PYTHONPATH": ARGS.python_site, "PYTHONDONTWRITEBYTECODE": "1"})
            self.assertEqual(got.stdout.decode().strip(), version, got.stderr)

    def test_the_readme_names_the_compilers_ci_uses(self):
        readme = one_line(source("README.md"))
        fuzz = re.search(r"libclang-rt-(\d+)-dev", source(".ci/stage-fuzz.sh"))
        self.assertIsNotNone(fuzz)
        self.assertIn(f"clang {fuzz.group(1)}", readme)
        self.assertIn("qemu-arm", readme)
        self.assertIn("qemu-user", source(".ci/stage-arm.sh"))


class Caps(unittest.TestCase):
    """The inflation cap of one frame and the default --max-tag-size, as the
    program applies them, and as each manual gives them."""

    def caps(self):
        text = one_line(help_text())
        frame = re.search(r"each to at most (\d+) MiB or a quarter of a smaller --max-tag-size", text)
        default = re.search(r"default (\d+)M\)", text)
        self.assertIsNotNone(frame, "--help gives the per-frame cap")
        self.assertIsNotNone(default, "--help gives the default --max-tag-size")
        return int(frame.group(1)), int(default.group(1))

    def test_the_manuals_give_the_caps_of_the_help(self):
        frame, default = self.caps()
        docs = {
            # where, the phrase that gives the per-frame cap (N: the number), the default's
            "man page": (man_text(), r"beyond (\d+) MiB, or a quarter of --max-tag-size where that is smaller",
                         r"The default is (\d+)M\."),
            "docs/zorid3-dump.md": (source("docs/zorid3-dump.md"),
                                    r"beyond (\d+) MiB, or a quarter of `--max-tag-size` where that is smaller", None),
            "docs/python.md": (source("docs/python.md"),
                               r"no one frame inflates to more than (\d+) MiB, or a quarter of a smaller `max_tag_size`",
                               r"(\d+) MiB by default"),
            "docs/c-meta.md": (source("docs/c-meta.md"),
                               r"No one frame inflates to more than (\d+) MiB, or a quarter of a smaller read cap",
                               r"0: (\d+) MiB"),
        }
        for where, (text, frame_phrase, default_phrase) in docs.items():
            with self.subTest(doc=where):
                text = one_line(text)
                m = re.search(frame_phrase, text)
                self.assertIsNotNone(m, "the per-frame cap is not given")
                self.assertEqual(int(m.group(1)), frame)
                if default_phrase:
                    m = re.search(default_phrase, text)
                    self.assertIsNotNone(m, "the default is not given")
                    self.assertEqual(int(m.group(1)), default)
                # No other size in MiB: a cap that was once another stays nowhere.
                for n in re.findall(r"(\d+) MiB", text):
                    self.assertIn(int(n), (frame, default), f"{n} MiB")

    def test_the_program_applies_the_caps_it_gives(self):
        if b"without zlib" in run("--version").stdout:
            self.skipTest("a build without zlib inflates nothing")
        frame, default = self.caps()
        self.assertEqual(frame * 4, default, "the default --max-tag-size makes the cap a quarter of it")

        def packing(size, max_tag_size):
            data = b"\x00" + b"a" * (size - 1)
            body = v23_frame("TIT2", struct.pack(">I", size) + zlib.compress(data, 9), flags=0x0080)
            with tempfile.NamedTemporaryFile(suffix=".mp3") as f:
                f.write(v23_tag(body))
                f.flush()
                proc = run("-j", "-q", "--no-audio", f"--max-tag-size={max_tag_size}", f.name)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            return re.search(rb'"packing":"(\w+)"', proc.stdout).group(1).decode()

        mib = 1 << 20
        cases = [
            # bytes the frame inflates to, --max-tag-size, its packing
            (frame * mib, f"{default}M", "inflated"),
            (frame * mib + 1, f"{default}M", "too_large"),
            (mib, "4M", "inflated"),   # a quarter of a smaller cap
            (mib + 1, "4M", "too_large"),
        ]
        for size, cap, want in cases:
            with self.subTest(size=size, max_tag_size=cap):
                self.assertEqual(packing(size, cap), want)

    def test_the_help_gives_the_escapes_the_listing_shows(self):
        text = one_line(help_text())
        self.assertIn("control characters as \\xNN (C1 controls, U+0080 to U+009F, as \\u0080 to \\u009F)", text)
        with tempfile.NamedTemporaryFile(suffix=".mp3") as f:
            f.write(v23_tag(v23_frame("TIT2", b"\x03a\x01b\xc2\x83c")))
            f.flush()
            out = run("-q", "--no-audio", f.name).stdout.decode()
        self.assertIn(": a\\x01b\\u0083c\n", out)


class Options(unittest.TestCase):
    def help_options(self):
        """The options --help lists, long and short, with the argument each takes."""
        listed = {}
        for line in help_text().splitlines():
            if not re.match(r"  {1,5}-", line):
                continue
            head = re.split(r"\s{2,}", line.strip())[0]
            arg = re.search(r"=(\w+)", head)  # "-f, --frames=LIST": both take it
            for opt in re.findall(r"(?<![\w-])(--?[A-Za-z0-9][\w-]*)", head.split("=")[0]):
                listed[opt] = arg.group(1) if arg else None
        return listed

    def test_the_program_takes_every_option_its_help_lists(self):
        values = {"DIR": None, "LIST": "TIT2", "BYTES": "1M", "CS": "UTF-8", "N": "1"}
        listed = self.help_options()
        self.assertIn("--extract-cover", listed)
        with tempfile.TemporaryDirectory() as d:
            song = os.path.join(d, "a.mp3")
            with open(song, "wb") as f:
                f.write(v23_tag(v23_frame("TIT2", b"\x00t")))
            for opt, arg in listed.items():
                with self.subTest(option=opt):
                    self.assertTrue(arg is None or arg in values, f"an argument --help names: {arg}")
                    value = (values[arg] or os.path.join(d, "covers")) if arg else None
                    args = [opt] if not arg else [f"{opt}={value}"] if opt.startswith("--") else [opt, value]
                    proc = run(*args, song)
                    self.assertNotEqual(proc.returncode, 2, proc.stderr)

    def test_the_docs_use_only_options_the_program_has(self):
        listed = self.help_options()
        # Command lines of the tool in the README and the manuals' examples.
        texts = {"README.md": source("README.md"), "docs/zorid3-dump.md": source("docs/zorid3-dump.md")}
        for where, text in texts.items():
            for line in re.findall(r"^\$? ?zorid3-dump (.*)$", text, re.M):
                with self.subTest(doc=where, line=line):
                    for word in shlex.split(line.split("#")[0].split(">")[0]):
                        if word.startswith("-"):
                            self.assertIn(word.split("=")[0], listed)
        # Every option the prose of the tool's manual names.
        for opt in set(re.findall(r"`(--?[a-z][a-z0-9-]*)", source("docs/zorid3-dump.md"))):
            with self.subTest(doc="docs/zorid3-dump.md", option=opt):
                self.assertIn(opt, listed)


class Packaging(unittest.TestCase):
    """docs/packaging.md and the package stage list the components and
    packages the build makes (cmake/packaging.cmake and the install rules)."""

    def test_the_lists_are_the_builds(self):
        cmake = source("cmake/packaging.cmake")
        packages = dict(re.findall(r"^\s*set\(CPACK_DEBIAN_(\w+)_PACKAGE_NAME (\S+)\)", cmake, re.M))
        self.assertIn("TOOLS", packages)
        components = set()  # of the install rules
        for top, dirs, files in os.walk(ARGS.source):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            if "CMakeLists.txt" in files:
                with open(os.path.join(top, "CMakeLists.txt"), encoding="utf-8") as f:
                    components.update(re.findall(r"\bCOMPONENT (\w+)", f.read()))
        self.assertTrue({c.upper() for c in components} >= set(packages), components)

        doc = source("docs/packaging.md")
        tables = re.findall(r"^\| (\w+) \| what \|.*\n\|[-|]+\n((?:\|.*\n)+)", doc, re.M)
        rows = {head: re.findall(r"^\| `([\w.-]+)` \|", body, re.M) for head, body in tables}
        self.assertEqual(set(rows["component"]), components, "the components docs/packaging.md lists")
        self.assertEqual(set(rows["package"]), set(packages.values()), "the packages docs/packaging.md lists")
        word = NUMBER_WORDS[len(packages)]
        self.assertIn(f"(all {word})", doc)
        self.assertEqual(set(re.findall(r"\b(two|three|four|five|six|seven|eight|nine|ten) packages\b", doc)), set(),
                         "a count of packages in docs/packaging.md other than the list's")

        stage = source(".ci/stage-package.sh")
        listed = re.search(r'^packages="([^"]*)"', stage, re.M)
        self.assertEqual(set(listed.group(1).split()), set(packages.values()), ".ci/stage-package.sh's packages")
        header = "".join(line for line in stage.splitlines(True) if line.startswith("#"))
        self.assertIn(f"builds the {word} packages", one_line(header))


class Findings(unittest.TestCase):
    """Every finding the layer can give, as findings.hpp's table names it,
    has its entry in the man page's FINDINGS and is named in
    docs/zorid3-dump.md; no entry names a phrase the table does not hold."""

    def test_the_manuals_list_every_finding(self):
        header = source("layer/include/zorid3/findings.hpp")
        table = re.search(r"finding_names\[\] = \{(.*?)\};", header, re.S)
        self.assertIsNotNone(table, "findings.hpp's table of phrases")
        phrases = set(re.findall(r'"((?:[^"\\]|\\.)*)"', table.group(1)))
        self.assertGreater(len(phrases), 10)

        section = re.search(r"^\.SH FINDINGS\n(.*?)^\.SH ", man_text(), re.S | re.M)
        self.assertIsNotNone(section, "the man page has a FINDINGS section")
        listed = re.findall(r'^\.TP\n"(.*)"$', section.group(1), re.M)
        self.assertEqual(len(listed), len(set(listed)), "each phrase once")
        self.assertEqual(set(listed), phrases, "the man page's FINDINGS")

        docs = one_line(source("docs/zorid3-dump.md"))
        for phrase in sorted(phrases):
            with self.subTest(phrase=phrase):
                self.assertIn(f"`{phrase}`", docs, "docs/zorid3-dump.md")


class Manuals(unittest.TestCase):
    def test_the_readme_leads_to_every_manual(self):
        further = source("README.md").split("## Further reading", 1)[1]
        for path in sorted(glob.glob(os.path.join(ARGS.source, "docs", "*.md"))):
            name = "docs/" + os.path.basename(path)
            with self.subTest(manual=name):
                self.assertIn(f"]({name})", further)

    def test_the_samples_are_what_the_tool_prints(self):
        # Each block that starts with a command line and is not shortened
        # ("...") is the command's output, stderr's lines first.
        doc = source("docs/zorid3-dump.md")
        blocks = re.findall(r"^```\n\$ (zorid3-dump .*)\n((?:(?!```).*\n)*)```", doc, re.M)
        self.assertTrue(blocks)
        shown = 0
        for command, output in blocks:
            if "..." in output:
                continue
            with self.subTest(command=command):
                proc = run(*shlex.split(command)[1:], cwd=ARGS.source)
                got = (proc.stderr + proc.stdout).decode("utf-8")
                self.assertEqual(got.rstrip("\n"), output.rstrip("\n"))
                shown += 1
        self.assertGreater(shown, 0)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--emulator", help="command line that runs target programs, for cross builds")
    p.add_argument("--python", help="the interpreter of the Python package, when it is built")
    p.add_argument("--python-site", help="the folder that holds the built package")
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
