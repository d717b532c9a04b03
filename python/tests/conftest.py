"""Options and fixtures of the Python package's tests (run by ctest as
`python`): the tool whose output the package must equal, and the corpora."""
import json
import os
import subprocess

import pytest


def pytest_addoption(parser):
    parser.addoption("--tool", help="the built zorid3-dump")
    parser.addoption("--corpus", help="tests/data/corpus")
    parser.addoption("--shared", help="the shared corpus (its tests skip without it)")
    parser.addoption("--examples", help="examples/")


def _files(folder, shared):
    if not folder or not os.path.isdir(folder):
        return []
    return [os.path.join(folder, n) for n in sorted(os.listdir(folder))
            if n.endswith((".mp3", ".id3")) and n.startswith("pub-") == shared]


@pytest.fixture(scope="session")
def corpus(request):
    """The repository's corpus files, and the shared ones when present."""
    files = _files(request.config.getoption("--corpus"), False)
    assert files, "no corpus files"
    return files + _files(request.config.getoption("--shared"), True)


@pytest.fixture(scope="session")
def examples(request):
    return request.config.getoption("--examples")


@pytest.fixture(scope="session")
def tool(request):
    """Runs zorid3-dump with the given arguments; returns the finished process."""
    exe = request.config.getoption("--tool")

    def run(*args):
        return subprocess.run([exe, *args], capture_output=True, timeout=300)
    return run


@pytest.fixture(scope="session")
def tool_json(tool):
    """zorid3-dump -p --json of each file, by path."""
    def get(paths, *extra):
        proc = tool("-p", "-j", "-q", *extra, *paths)
        return {o["path"]: o for o in map(json.loads, proc.stdout.decode("utf-8").splitlines())}
    return get
