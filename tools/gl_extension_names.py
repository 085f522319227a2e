#!/usr/bin/env python3
"""Writes the GL driver's table of recognised extension names (a C++ source) from the Khronos
registry headers that Mesa's development packages install: the desktop ARB and vendor names of
GL/glext.h first, then the OpenGL ES names of GLES2/gl2ext.h not already listed, then the few
names drivers report that the registry headers lack. Bit numbers are the table positions, so
names are only ever appended.

    tools/gl_extension_names.py > lib/Quarra/source/quarra/video/GLExtensionNames.inc
"""
import re
import sys

EXTRA = ["GL_OES_stencil8", "GL_IMG_texture_format_BGRA8888"]


def names(path):
    out = []
    with open(path) as f:
        for line in f:
            m = re.match(r"^#define (GL_[A-Z0-9]+_[A-Za-z0-9_]+) 1$", line)
            if m and not m.group(1).startswith(("GL_VERSION_", "GL_ES_VERSION_")):
                out.append(m.group(1))
    return out


def main():
    table = []
    seen = set()
    for name in names("/usr/include/GL/glext.h") + names("/usr/include/GLES2/gl2ext.h") + EXTRA:
        if name not in seen:
            seen.add(name)
            table.append(name)
    sys.stdout.write("// Written by tools/gl_extension_names.py; append only.\n")
    for name in table:
        sys.stdout.write('"%s",\n' % name)


if __name__ == "__main__":
    main()
