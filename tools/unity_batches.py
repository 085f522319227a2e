#!/usr/bin/env python3
"""Groups the sources of each target into unity batches that cannot change what any file means.

A batch compiles several sources as one translation unit. Two equal declarations of two files
fail to compile, which is loud; the quiet dangers are a function of one file becoming the better
overload for a call in another, a using-directive or macro of one file changing how another reads,
and the headers of one file adding candidates to another's lookups. So each batch reads the
headers of all its sources first (no header is read after another source's code), undefines each
source's macros after it, and two sources only share a batch when none of this can reach the
other: neither declares at namespace scope a name the other names unqualified (outside a header
that both read), neither's using-directives bring in a name the other names, neither defines a
macro the other names, and neither reads a project header that declares a name the other names
and does not read itself. A source that cannot be read with certainty (a #pragma, an include
under a condition, a macro defined before an include, a foreign macro undefined, unbalanced
braces) is compiled alone. The scan errs towards keeping sources apart, and nobody keeps a list: a
new source that would clash lands in another batch.

  unity_batches.py --root DIR --headers FOLDER... --batch N --targets IN --out OUT
      IN has lines 'target|batch folder|source;source...'; the batch files are written into
      their folders, and OUT gets a line 'B|target|batch file' per batch, each followed by
      lines 'S|source' of its sources. Sources in no batch are compiled on their own.
  unity_batches.py ... --targets IN --out OUT --check STAMP
      fails when the batches in OUT are no longer the ones the sources call for (an edit since
      CMake ran), and touches STAMP when they are.
  unity_batches.py --root DIR --headers FOLDER... --explain SOURCE...
      says why the sources given are kept apart.
"""
import argparse
import os
import re
import sys

KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue
co_await co_return co_yield decltype default delete do double dynamic_cast else enum explicit
export extern false float for friend goto if inline int long mutable namespace new noexcept not
not_eq nullptr operator or or_eq private protected public register reinterpret_cast requires
return short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
wchar_t while xor xor_eq final override""".split())

TOKEN = re.compile(r"""
    (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\()  # raw string start
  | (?P<str>(?:u8|[uUL])?"(?:[^"\\\n]|\\.)*")
  | (?P<chr>(?:u8|[uUL])?'(?:[^'\\\n]|\\.)*')
  | (?P<lc>//[^\n]*)
  | (?P<bc>/\*.*?\*/)
  | (?P<num>\.?[0-9](?:[0-9A-Za-z_.']|[eEpP][+-])*)
  | (?P<id>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<op>::|->|\.\.\.|<<=|>>=|<=>|<<|>>|[-+*/%^&|!=<>]=|&&|\|\||\+\+|--|[{}()\[\];,.<>=~!?:+\-*/%^&|#@$\\])
  | (?P<ws>\s+)
""", re.S | re.X)

IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
MACRO_CALL = re.compile(r"^[A-Z][A-Z0-9_]*$")


class Unsure(Exception):
    pass


def tokenize(code):
    """Tokens of code without comments, strings, characters and numbers; literals become '""'."""
    out = []
    pos = 0
    n = len(code)
    while pos < n:
        m = TOKEN.match(code, pos)
        if not m:
            raise Unsure(f"cannot read the text at offset {pos}")
        kind = m.lastgroup
        if kind == "raw" or kind == "delim":
            end = code.find(")" + m.group("delim") + '"', m.end())
            if end < 0:
                raise Unsure("unterminated raw string")
            out.append('""')
            pos = end + len(m.group("delim")) + 2
            continue
        pos = m.end()
        if kind in ("str", "chr", "num"):
            out.append('""')
        elif kind in ("id", "op"):
            out.append(m.group())
    return out


COMMENT = re.compile(r"""
    (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\()
  | (?P<lit>(?:u8|[uUL])?"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')
  | (?P<lc>//[^\n]*)
  | (?P<bc>/\*.*?\*/)
""", re.S | re.X)


def strip_comments(text):
    """The text without comments (a block comment keeps its line breaks); literals stay."""
    out = []
    pos = 0
    for m in COMMENT.finditer(text):
        if m.start() < pos:
            continue
        out.append(text[pos:m.start()])
        kind = m.lastgroup if m.lastgroup != "delim" else "raw"
        if kind == "raw":
            end = text.find(")" + m.group("delim") + '"', m.end())
            if end < 0:
                raise Unsure("unterminated raw string")
            pos = end + len(m.group("delim")) + 2
            out.append('""' + "\n" * text.count("\n", m.start(), pos))
            continue
        pos = m.end()
        if kind == "lit":
            out.append(m.group())
        elif kind == "bc":
            out.append(" " + "\n" * m.group().count("\n"))
    out.append(text[pos:])
    return "".join(out)


def split_preprocessor(text):
    """Separates preprocessor lines (joined across backslash-newlines) from the code."""
    text = strip_comments(text.replace("\\\n", " "))
    code_lines, directives = [], []
    for line in text.split("\n"):
        stripped = line.lstrip()
        if stripped.startswith("#"):
            directives.append((len(code_lines), stripped[1:].strip()))
            code_lines.append("")
        else:
            code_lines.append(line)
    return "\n".join(code_lines), directives


class Scan:
    """What one source adds to a translation unit, and the names it mentions."""

    def __init__(self, path):
        self.path = path
        self.names = set()        # declared at namespace scope without qualification
        self.local = set()        # of those: in an unnamed namespace, static or const
        self.directives = set()   # using-directives at namespace scope
        self.macros = []          # macros defined after the last include
        self.mentions = set()     # identifiers used unqualified (a candidate for lookup)
        self.words = set()        # every identifier (what a macro can reach)
        self.alone = None         # the reason the file is compiled on its own
        self.header = False
        self.adds = None
        self.using_decls = set()  # (namespace, name) of its using-declarations
        self.includes = []        # (quoted, name) of every #include, in order
        self.by_namespace = {}    # innermost namespace name -> names declared directly in it
        self.scope = []


def scan(path, header=False):
    s = Scan(path)
    s.header = header
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        code, directives = split_preprocessor(text)
        _scan_directives(s, directives)
        if not header:
            # A batch reads the source's headers before any code: code between its includes
            # would see headers it did not see before.
            last_include = max((line for line, d in directives if d.startswith("include")), default=-1)
            if any(line.strip() for line in code.split("\n")[:last_include]):
                raise Unsure("code before an #include")
        tokens = tokenize(code)
        _scan_tokens(s, tokens)
    except Unsure as e:
        s.alone = str(e)
    return s


def _scan_directives(s, directives):
    last_include = max((line for line, d in directives if d.startswith("include")), default=-1)
    defined = set()
    depth = 0
    for line, d in directives:
        if d.startswith("if"):
            depth += 1
        elif d.startswith("endif"):
            depth -= 1
        elif d.startswith("include"):
            m = re.match(r'include\s*([<"])([^>"]+)[>"]', d)
            # A header's includes are all followed, whatever their conditions: more names,
            # never fewer. A source's are hoisted into its batch, so they must be plain.
            if not s.header:
                if not m or depth:
                    raise Unsure("an #include under a condition or of a computed name")
                if "." in os.path.basename(m.group(2)) and not m.group(2).endswith((".h", ".hpp")):
                    raise Unsure(f"#include of {m.group(2)}, which is not a header")
            if m:
                s.includes.append((m.group(1) == '"', m.group(2)))
        word = d.split(None, 1)
        head = word[0] if word else ""
        rest = word[1] if len(word) > 1 else ""
        if head == "define":
            m = IDENT.match(rest)
            if not m:
                raise Unsure("unreadable #define")
            if line < last_include and not s.header:
                raise Unsure(f"#define {m.group()} before an #include")
            defined.add(m.group())
            # Its expansions name what its body names, wherever they are expanded.
            body = IDENT.findall(rest[m.end():])
            s.words.update(body)
            s.mentions.update(body)
            if m.group() not in s.macros:
                s.macros.append(m.group())
        elif head == "undef":
            m = IDENT.match(rest)
            if not m or (m.group() not in defined and not s.header):
                raise Unsure(f"#undef of a macro it did not define")
            if m.group() in s.macros:
                s.macros.remove(m.group())
            defined.discard(m.group())
        elif head == "pragma":
            if not (s.header and rest.strip() == "once"):
                raise Unsure("#pragma")
        elif head in ("include", "if", "ifdef", "ifndef", "elif", "else", "endif", "error", "warning", "line", ""):
            # Conditions are scanned as if every branch were taken: more names, never fewer.
            for w in IDENT.findall(rest):
                s.words.add(w)
        else:
            raise Unsure(f"#{head}")


def _match(tokens, i, open_, close):
    """Index after the bracket that closes tokens[i]."""
    depth = 0
    n = len(tokens)
    while i < n:
        t = tokens[i]
        if t == open_:
            depth += 1
        elif t == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    raise Unsure(f"unbalanced {open_}{close}")


def _scan_tokens(s, tokens):
    n = len(tokens)
    for i, t in enumerate(tokens):
        if IDENT.fullmatch(t):
            s.words.add(t)
            prev = tokens[i - 1] if i else ""
            if prev in (".", "->"):
                continue
            if prev == "::" and i >= 2 and (IDENT.fullmatch(tokens[i - 2]) or tokens[i - 2] == ">"):
                continue
            s.mentions.add(t)
    # Namespace scopes: a stack of True (unnamed) / False (named); function, class and
    # initialiser bodies are skipped whole.
    _scan_scope(s, tokens, 0, n, [], top=True)


def _scan_scope(s, tokens, i, end, unnamed, top):
    stmt = []
    while i < end:
        t = tokens[i]
        if t == "namespace" and not stmt:
            j = i + 1
            name = []
            while j < end and tokens[j] not in ("{", "=", ";"):
                name.append(tokens[j])
                j += 1
            if j < end and tokens[j] == "{":
                close = _match(tokens, j, "{", "}")
                named = [t for t in name if IDENT.fullmatch(t) and t != "inline"]
                if named:
                    # A namespace's name is found like any other ('detail::f' of two namespaces).
                    _declare(s, named[0], unnamed, [])
                s.scope.append(named[-1] if named else "")
                _scan_scope(s, tokens, j + 1, close - 1, unnamed + [not named], top=False)
                s.scope.pop()
                i = close
                continue
            # namespace alias: a name of its own
            if name:
                _declare(s, name[0], unnamed, [])
            i = _skip_to(tokens, j, end, ";") + 1
            continue
        if t == "extern" and not stmt and i + 2 < end and tokens[i + 1] == '""' and tokens[i + 2] == "{":
            close = _match(tokens, i + 2, "{", "}")
            _scan_scope(s, tokens, i + 3, close - 1, unnamed, top=False)
            i = close
            continue
        if t == ";":
            _statement(s, stmt, unnamed, top)
            stmt = []
            i += 1
            continue
        if t == "{":
            close = _match(tokens, i, "{", "}")
            body = tokens[i + 1:close - 1]
            head_done = _statement(s, stmt, unnamed, top, body=body)
            i = close
            if head_done:
                stmt = []
            else:
                stmt.append("{}")
            continue
        if t == "}":
            raise Unsure("unbalanced {}")
        stmt.append(t)
        i += 1
    if stmt and any(x != "{}" for x in stmt):
        _statement(s, stmt, unnamed, top)


def _skip_to(tokens, i, end, what):
    while i < end and tokens[i] != what:
        i += 1
    return i


def _declare(s, name, unnamed, specifiers):
    if not IDENT.fullmatch(name) or name in KEYWORDS:
        return
    s.names.add(name)
    s.by_namespace.setdefault(s.scope[-1] if s.scope else "", set()).add(name)
    if any(unnamed) or "static" in specifiers or "const" in specifiers or "constexpr" in specifiers:
        s.local.add(name)


def _statement(s, stmt, unnamed, top, body=None):
    """Records the names a namespace-scope declaration adds. Returns whether a body ended it
    (a function or namespace-like block) rather than being part of it (a class, an initialiser)."""
    # Leading template parameter lists and attributes.
    k = 0
    while k < len(stmt):
        if stmt[k] == "template" and k + 1 < len(stmt) and stmt[k + 1] == "<":
            k = _angle_end(stmt, k + 1)
        elif stmt[k] == "[" and k + 1 < len(stmt) and stmt[k + 1] == "[":
            k = _match(stmt, k, "[", "]")
        else:
            break
    toks = stmt[k:]
    if not toks:
        return body is not None
    if toks[0] == "using":
        if len(toks) > 1 and toks[1] == "namespace":
            # An unnamed namespace's using-directive reaches the enclosing scope as well.
            s.directives.add(("::".join(x for x in s.scope if x), "".join(toks[2:])))
        elif len(toks) > 2 and toks[2] == "=":
            _declare(s, toks[1], unnamed, ["const"])
        else:
            # A using-declaration brings another namespace's name into this scope.
            if len(toks) >= 4 and toks[-2] == "::" and IDENT.fullmatch(toks[-3]):
                s.using_decls.add((toks[-3], toks[-1]))
            else:
                _declare(s, toks[-1], unnamed, ["const"])
        return True
    if toks[0] in ("static_assert", "friend"):
        return True
    if toks[0] == "typedef":
        ids = [t for t in toks if IDENT.fullmatch(t) and t not in KEYWORDS]
        if ids:
            _declare(s, ids[-1], unnamed, ["const"])
        return True
    specifiers = [t for t in toks if t in ("static", "const", "constexpr", "inline", "extern")]
    # Class, union and enum heads: the name after the keyword; a definition is a body followed
    # by optional declarators up to the ';'.
    for j, t in enumerate(toks):
        if t not in ("class", "struct", "union", "enum") or (j and toks[j - 1] == "enum"):
            continue
        if "{}" in toks[:j]:
            break
        scoped = t == "enum" and j + 1 < len(toks) and toks[j + 1] in ("class", "struct")
        m = j + (2 if scoped else 1)
        while m < len(toks) and toks[m] == "[":
            m = _match(toks, m, "[", "]")
        if m < len(toks) and IDENT.fullmatch(toks[m]) and toks[m] not in KEYWORDS \
                and not (m + 1 < len(toks) and toks[m + 1] == "::"):
            # A type is internal in an unnamed namespace only; 'static struct X {} x' makes x so.
            _declare(s, toks[m], unnamed, [])
        if t == "enum" and not scoped and body is not None:
            for e in _enumerators(body):
                _declare(s, e, unnamed, [])
        if body is not None:
            return False
        if "{}" in toks:
            # 'struct X {...} x = ..., y;': the declarators after the body.
            after = toks[toks.index("{}") + 1:]
            if after:
                _declarators(s, ["int"] + after, unnamed, specifiers)
        return True
    _declarators(s, [t for t in toks if t != "{}"], unnamed, specifiers)
    if body is not None:
        # A function body ends the declaration; an initialiser ('= {', 'x{') is part of it.
        return not (toks[-1] == "=" or (IDENT.fullmatch(toks[-1]) and "(" not in toks))
    return True


def _angle_end(toks, k):
    depth = 0
    while k < len(toks):
        if toks[k] == "<":
            depth += 1
        elif toks[k] == ">":
            depth -= 1
            if depth == 0:
                return k + 1
        elif toks[k] == ">>":
            depth -= 2
            if depth <= 0:
                return k + 1
        k += 1
    raise Unsure("unbalanced template parameter list")


def _enumerators(body):
    out = []
    expect = True
    depth = 0
    for t in body:
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and t == ",":
            expect = True
            continue
        if expect and depth == 0 and IDENT.fullmatch(t):
            out.append(t)
            expect = False
        elif depth == 0:
            expect = False if t != "," else expect
    return out


def _declarators(s, toks, unnamed, specifiers):
    """The declared names of a function or variable declaration: the identifier before each
    top-level '(' '[' '=' ',' or the end, unless it is qualified (a member defined out of line)."""
    depth = 0
    angle = 0  # template arguments in the declaration's head ('<' there is never less-than)
    names = []
    seen_assign = False
    for j, t in enumerate(toks + [";"]):
        if not seen_assign and depth == 0 and (j == 0 or toks[j - 1] != "operator"):
            if t == "<":
                angle += 1
                continue
            if t in (">", ">>") and angle:
                angle = max(0, angle - len(t))
                continue
        if angle:
            continue
        if t in ("(", "[") and depth == 0 and not seen_assign:
            names.append(j)
        if t in ("(", "["):
            depth += 1
        elif t in (")", "]"):
            depth -= 1
        elif depth == 0 and t == ":" and j and toks[j - 1] == ")":
            break
        elif depth == 0 and t in ("=", ",", ";"):
            if not seen_assign or t == ",":
                names.append(j)
            seen_assign = t == "="
    for j in names:
        k = j - 1
        if k < 0:
            continue
        name = toks[k]
        if k >= 1 and toks[k - 1] == "operator":
            name = "operator" + name
            k -= 1
        elif name in (")", "]") or not IDENT.fullmatch(name):
            # 'operator()' and the like, or a declarator in parentheses
            if "operator" in toks[:j]:
                o = toks.index("operator")
                if o + 1 < len(toks):
                    name, k = "operator" + "".join(toks[o + 1:j]), o
            else:
                continue
        if k >= 1 and toks[k - 1] == "~":
            k -= 1
        if k >= 1 and toks[k - 1] == "::":
            continue  # a member or namespace member defined out of line: declared elsewhere
        if MACRO_CALL.fullmatch(name) and k == 0 and j < len(toks) and toks[j] == "(":
            continue  # a macro call at namespace scope (TEST, TEST_F, ...): expands to unique names
        if name.startswith("operator"):
            # An operator is found through its operands: a file that names one of the operand
            # types of another file's operator keeps apart from it.
            if any(unnamed) or "static" in specifiers or k == 0 or toks[k - 1] != "::":
                close = _match(toks, j, "(", ")") if j < len(toks) and toks[j] == "(" else j
                for w in toks[j:close]:
                    if IDENT.fullmatch(w) and w not in KEYWORDS and w not in ("std", "ostream"):
                        s.local.add(w)
            continue
        _declare(s, name, unnamed, specifiers)
        break_after_function = j < len(toks) and toks[j] == "("
        if break_after_function:
            break


class Project:
    """The project's headers: what each declares at namespace scope and what it includes."""

    def __init__(self, roots):
        self.words = set()
        self.by_suffix = {}
        self.headers = {}
        self.by_namespace = {}
        self.unsure = set()
        for root in roots:
            for dirpath, _, files in os.walk(root):
                for f in files:
                    if f.endswith((".h", ".hpp")):
                        path = os.path.normpath(os.path.join(dirpath, f))
                        h = scan(path, header=True)
                        if h.alone:
                            # Read what can be read: every word may be a declaration.
                            with open(path, encoding="utf-8", errors="replace") as f:
                                text = f.read()
                            h.names = set(IDENT.findall(text)) - KEYWORDS
                            h.words = h.names
                            h.includes = [(q == '"', n) for q, n in
                                          re.findall(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', text, re.M)]
                            self.unsure |= h.names
                        self.headers[path] = h
                        self.words |= h.words
                        for ns, names in h.by_namespace.items():
                            self.by_namespace.setdefault(ns, set()).update(names)
                        parts = path.split(os.sep)
                        for k in range(len(parts)):
                            self.by_suffix.setdefault("/".join(parts[k:]), []).append(path)
        self.closures = {}
        self.effective = {}
        # using-directives inside a namespace: whoever uses that namespace uses these too
        self.ns_directives = {}
        for h in self.headers.values():
            for scope, ns in h.directives:
                if scope:
                    self.ns_directives.setdefault(scope.split("::")[-1], set()).add(ns.split("::")[-1])

    def resolve(self, source, include):
        quoted, name = include
        if quoted:
            near = os.path.normpath(os.path.join(os.path.dirname(source), name))
            if near in self.headers:
                return [near]
        # Every project header the name could mean: more names, never fewer.
        return self.by_suffix.get(os.path.normpath(name), [])

    def closure(self, s):
        """The project headers a source reads, directly or not."""
        seen = set()
        todo = [h for inc in s.includes for h in self.resolve(s.path, inc)]
        while todo:
            h = todo.pop()
            if h in seen:
                continue
            seen.add(h)
            todo.extend(x for inc in self.headers[h].includes for x in self.resolve(h, inc))
        return seen

    def declared(self, s):
        """The (innermost namespace, name) pairs the project headers a source reads declare."""
        if s.path not in self.closures:
            # By namespace: the same name in another namespace is another declaration.
            names = set()
            for h in self.closure(s):
                names |= {(ns, n) for ns, found in self.headers[h].by_namespace.items() for n in found}
            self.closures[s.path] = names
        return self.closures[s.path]


def namespaces_used(s, project):
    """The namespaces whose names a source's code outside any named namespace can see unqualified:
    its own using-directives, those of its headers outside any namespace, and those that the
    namespaces used bring in."""
    if s.path not in project.effective:
        # A source's own directives count wherever they stand: another source may open that scope.
        todo = [ns.split("::")[-1] for scope, ns in s.directives]
        for h in project.closure(s):
            todo += [ns.split("::")[-1] for scope, ns in project.headers[h].directives if not scope]
        seen = set()
        while todo:
            ns = todo.pop()
            if ns not in seen:
                seen.add(ns)
                todo.extend(project.ns_directives.get(ns, ()))
        project.effective[s.path] = seen
    return project.effective[s.path]


def adds(s, project):
    """The names a source adds that another file could not see without it: everything in an
    unnamed namespace or with internal linkage, and external names that no header declares in
    the same namespace."""
    if s.adds is None:
        s.adds = s.local | {n for ns, names in s.by_namespace.items() for n in names
                            if n not in project.by_namespace.get(ns, ())}
    return s.adds


def conflict(a, b, project, by_namespace):
    """Why a and b must not share a batch, or None. A batch reads the headers of all its sources
    first, then the sources in order; each source then sees the other's declarations, its
    using-directives and its headers' declarations besides its own."""
    for x, y in ((a, b), (b, a)):
        xn, yn = os.path.basename(x.path), os.path.basename(y.path)
        hit = adds(x, project) & y.mentions
        if hit:
            return f"{xn} declares {sorted(hit)[0]!r}, which {yn} names"
        # The same name of the same namespace is the same declaration for both.
        hit = {n for ns, n in x.using_decls if n in y.mentions and (ns, n) not in y.using_decls
               and ns not in namespaces_used(y, project)}
        if hit:
            return f"{xn} takes {sorted(hit)[0]!r} from another namespace, and {yn} names it"
        hit = set(x.macros) & y.words
        if hit:
            return f"{xn} defines the macro {sorted(hit)[0]}, which {yn} names"
        for last in namespaces_used(x, project) - namespaces_used(y, project):
            # A name the other file takes from that namespace with a using-declaration is the
            # same declaration either way.
            hit = {n for n in (by_namespace.get(last, set()) | project.unsure) & y.mentions
                   if (last, n) not in y.using_decls}
            if hit:
                return f"{xn} uses namespace {last}, whose {sorted(hit)[0]!r} {yn} names"
        hit = {n for ns, n in project.declared(x) - project.declared(y) if n in y.mentions}
        if hit:
            return f"a header of {xn} declares {sorted(hit)[0]!r}, which {yn} names"
    return None


def batches(sources, size, project, explain=None):
    scans = [scan(p) for p in sources]
    by_namespace = {k: set(v) for k, v in project.by_namespace.items()}
    for s in scans:
        for ns, names in s.by_namespace.items():
            by_namespace.setdefault(ns, set()).update(names)
    by_dir = {}
    for s in scans:
        if s.alone:
            if explain is not None:
                explain.append(f"{s.path}: alone ({s.alone})")
            continue
        by_dir.setdefault(os.path.dirname(s.path), []).append(s)
    def group(sources):
        groups = []
        for s in sources:
            placed = False
            for g in groups:
                if len(g) >= size:
                    continue
                why = None
                for other in g:
                    why = conflict(s, other, project, by_namespace)
                    if why:
                        break
                if why is None:
                    g.append(s)
                    placed = True
                    break
                if explain is not None:
                    explain.append(f"{s.path}: not with batch of {os.path.basename(g[0].path)}: {why}")
            if not placed:
                groups.append([s])
        return groups

    out = []
    left = []
    for d in sorted(by_dir):
        for g in group(by_dir[d]):
            (out if len(g) > 1 else left).append(g)
    # A folder's sources batch together first (an edit rebuilds its neighbours); a source that
    # fits with none of them still shares a batch with sources of other folders of the target
    # where nothing clashes: compiled alone, it read its headers for itself.
    out.extend(g for g in group([g[0] for g in left]) if len(g) > 1)
    return out


def batch_text(target, group, project, root):
    """A batch: the headers of all its sources, then each source, its macros undefined after it."""
    lines = [f"// Written by tools/unity_batches.py: one unity batch of {target}.",
             "// The headers of every source come first, so that none is read after another",
             "// source's declarations, using-directives or macros."]
    seen = set()
    for s in group:
        for quoted, name in s.includes:
            if quoted:
                near = os.path.normpath(os.path.join(os.path.dirname(s.path), name))
                if os.path.exists(near):
                    name = os.path.relpath(near, root)
                text = f'#include "{name}"'
            else:
                text = f"#include <{name}>"
            if text not in seen:
                seen.add(text)
                lines.append(text)
    for s in group:
        lines.append(f'#include "{os.path.relpath(s.path, root)}"')
        lines.extend(f"#undef {m}" for m in s.macros)
    return "\n".join(lines) + "\n"


def write_if_changed(path, text):
    old = None
    if os.path.exists(path):
        with open(path) as f:
            old = f.read()
    if old != text:
        with open(path, "w") as f:
            f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--root", default=".")
    ap.add_argument("--headers", action="append", default=[], help="folder with the project's headers")
    ap.add_argument("--targets", help="lines of target|batch folder|source;source...")
    ap.add_argument("--out", help="lines of target|batch file|source;source... written here")
    ap.add_argument("--explain", action="store_true", help="say why the sources given are kept apart")
    ap.add_argument("--check", help="only check that the batches in --out are still the right ones,"
                    " and touch this file when they are")
    ap.add_argument("sources", nargs="*")
    a = ap.parse_args()
    root = os.path.abspath(a.root)
    project = Project([os.path.join(root, h) for h in a.headers])
    size = max(a.batch, 1)
    if a.explain:
        explain = []
        groups = batches([os.path.abspath(p) for p in a.sources if p.endswith(".cpp")], size, project, explain)
        print("\n".join(explain))
        print(f"{len(a.sources)} sources, {len(groups)} batches holding {sum(len(g) for g in groups)}")
        return 0
    out = []
    with open(a.targets) as f:
        specs = [line.rstrip("\n").split("|") for line in f if line.strip()]
    for target, folder, sources in specs:
        if not a.check:
            os.makedirs(folder, exist_ok=True)
        groups = batches([p for p in sources.split(";") if p.endswith(".cpp")], size, project)
        written = set()
        counts = {}
        for g in groups:
            rel = os.path.relpath(os.path.dirname(g[0].path), root)
            stem = re.sub(r"[^A-Za-z0-9_]", "_", rel)
            n = counts.get(stem, 0)
            counts[stem] = n + 1
            path = os.path.join(folder, f"{stem}_{n}.cpp")
            if not a.check:
                write_if_changed(path, batch_text(target, g, project, root))
            written.add(path)
            out.append(f"B|{target}|{path}")
            out.extend(f"S|{s.path}" for s in g)
        for f in os.listdir(folder) if not a.check else []:
            if os.path.join(folder, f) not in written:
                os.remove(os.path.join(folder, f))
    text = "\n".join(out) + "\n"
    if a.check:
        with open(a.out) as f:
            if f.read() != text:
                print("unity_batches.py: an edit changed which sources may share a unity batch; "
                      "run cmake again (tools/test.sh does) before building", file=sys.stderr)
                return 1
        with open(a.check, "w"):
            pass
        return 0
    write_if_changed(a.out, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
