#!/usr/bin/env python3
"""Runs the tools of this folder one after another in one interpreter, for a test executable
that would otherwise start a python3 (and import numpy again) for every fixture it makes.

Usage: tool_runner.py, with the requests on file descriptor 3 (a socket the caller holds the
other end of). A request is a line with the count of its fields, then each field as a line with
its length in bytes and the bytes: the working folder, the file the script reads as its standard
input (empty: none), "merged" or "split", the script, then the script's arguments. The answer is
a line "STATUS OUT ERR" and OUT bytes of what the script printed, then ERR bytes: with "merged"
its standard output and error together, as a shell's "2>&1" gathers them (ERR is 0), with
"split" its standard output, then its standard error. The runner ends at the end of its input.

Each script runs as its own __main__ (sys.argv, sys.path[0], the working folder and its module
globals set afresh); the modules it imports stay loaded for the next request.
"""
import os
import sys
import tempfile
import traceback
import types

LIMIT = 1 << 20   # bytes of one field


def read_field(stream):
    line = stream.readline(32)
    if not line.endswith(b"\n"):
        return None
    size = int(line)
    if size < 0 or size > LIMIT:
        return None
    data = stream.read(size)
    return data if len(data) == size else None


def read_request(stream):
    line = stream.readline(32)
    if not line.endswith(b"\n"):
        return None
    count = int(line)
    if count < 4 or count > 4096:
        return None
    fields = []
    for _ in range(count):
        field = read_field(stream)
        if field is None:
            return None
        fields.append(os.fsdecode(field))
    return fields


def run(folder, script, args, compiled):
    """The script's exit status; what it prints goes to file descriptors 1 and 2."""
    key = (script, os.stat(script).st_mtime_ns)
    code = compiled.get(key)
    if code is None:
        with open(script, "rb") as f:
            code = compile(f.read(), script, "exec")
        compiled[key] = code
    module = types.ModuleType("__main__")
    module.__file__ = script
    saved = (sys.argv, list(sys.path), sys.modules.get("__main__"), os.getcwd())
    sys.argv = [script] + args
    sys.path[0] = os.path.dirname(os.path.abspath(script))
    sys.modules["__main__"] = module
    try:
        os.chdir(folder)
        exec(code, module.__dict__)
        return 0
    except SystemExit as e:
        if e.code is None:
            return 0
        if isinstance(e.code, int):
            return e.code & 0xFF
        sys.stderr.write(str(e.code) + "\n")
        return 1
    except BaseException:  # noqa: B902 - the script's own failure, reported as python3 would
        kind, value, trace = sys.exc_info()
        traceback.print_exception(kind, value, trace.tb_next)   # from the script's own frame
        return 1
    finally:
        sys.argv, sys.path[:], main, cwd = saved[0], saved[1], saved[2], saved[3]
        if main is not None:
            sys.modules["__main__"] = main
        os.chdir(cwd)


def redirected(fd, target):
    """Points fd at the target's descriptor; returns the copy of what it was."""
    kept = os.dup(fd)
    os.dup2(target, fd)
    return kept


def main():
    stream = os.fdopen(3, "rb")
    answers = os.fdopen(os.dup(3), "wb", buffering=0)
    compiled = {}
    while True:
        try:
            fields = read_request(stream)
        except ValueError:
            fields = None
        if fields is None or fields[2] not in ("merged", "split"):
            return 0
        folder, source, mode, script, args = fields[0], fields[1], fields[2], fields[3], fields[4:]
        try:
            given = open(os.path.join(folder, source) if source else os.devnull, "rb")
        except OSError as e:
            message = ("cannot open %s: %s\n" % (source, e.strerror)).encode()
            answers.write(b"2 0 %d\n" % len(message) + message)
            continue
        with given, tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            sys.stdout.flush()
            sys.stderr.flush()
            kept = (redirected(0, given.fileno()), redirected(1, out.fileno()),
                    redirected(2, (out if mode == "merged" else err).fileno()))
            stdin = sys.stdin
            sys.stdin = open(0, encoding=stdin.encoding, errors=stdin.errors, closefd=False)
            try:
                status = run(folder, script, args, compiled)
            finally:
                sys.stdout.flush()
                sys.stderr.flush()
                sys.stdin.close()
                sys.stdin = stdin
                for fd, copy in enumerate(kept):
                    os.dup2(copy, fd)
                    os.close(copy)
            out.seek(0)
            err.seek(0)
            printed, errors = out.read(), err.read()
        answers.write(b"%d %d %d\n" % (status, len(printed), len(errors)) + printed + errors)


if __name__ == "__main__":
    sys.exit(main())
