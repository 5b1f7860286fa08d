#!/usr/bin/env python3
"""font-glyphs.py OUT DIR...: the characters the game can draw, one "U+XXXX" a line, for the
font subsetter's --unicodes-file.

That is printable ASCII (every digit, letter and mark a number, a name or a message can hold)
and every other character the sources under DIR spell: written out in UTF-8 anywhere in a file
(a comment's few extra glyphs cost less than a lexer that misses a literal), or as a \\u, \\U or
\\x escape. OUT is rewritten only when the set changes, so the fonts are cut again only then.
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.h', '.hpp', '.cc', '.inc')
UNICODE_ESCAPE = re.compile(r'\\u([0-9a-fA-F]{4})|\\U([0-9a-fA-F]{8})')
BYTE_ESCAPES = re.compile(r'(?:\\x[0-9a-fA-F]{2})+')


def characters(text):
    found = {ord(c) for c in text if ord(c) > 0x7e}
    for m in UNICODE_ESCAPE.finditer(text):
        found.add(int(m.group(1) or m.group(2), 16))
    for m in BYTE_ESCAPES.finditer(text):
        raw = bytes(int(h, 16) for h in re.findall(r'\\x([0-9a-fA-F]{2})', m.group(0)))
        # Only a run that spells UTF-8 text is a character; other bytes are data.
        if any(b > 0x7f for b in raw):
            try:
                found.update(ord(c) for c in raw.decode('utf-8') if ord(c) > 0x7e)
            except UnicodeDecodeError:
                pass
    return found


def main(argv):
    if len(argv) < 3:
        sys.exit('usage: font-glyphs.py OUT DIR...')
    out, dirs = argv[1], argv[2:]
    chars = set(range(0x20, 0x7f))
    for top in dirs:
        if not os.path.isdir(top):
            sys.exit(f'font-glyphs.py: {top} is not a folder')
        for folder, subfolders, files in os.walk(top):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8') as f:
                    try:
                        chars |= characters(f.read())
                    except UnicodeDecodeError as e:
                        sys.exit(f'font-glyphs.py: {path} is not UTF-8 text: {e}')
    # Control characters and the C1 range are never drawn.
    chars = {c for c in chars if c >= 0x20 and not 0x7f <= c < 0xa0}
    text = ''.join(f'U+{c:04X}\n' for c in sorted(chars))
    try:
        with open(out, encoding='ascii') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(out + '.part', 'w', encoding='ascii') as f:
        f.write(text)
    os.replace(out + '.part', out)


if __name__ == '__main__':
    main(sys.argv)
