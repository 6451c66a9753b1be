#!/usr/bin/env python3
"""Makes english_words.fc, the large English word list, front-coded.

Source: Webster's Second International word list (1934, public domain), as
Debian's miscfiles package installs it at /usr/share/dict/web2:

    python3 make_english_words.py /usr/share/dict/web2

Rules: keep the words of 4 to 15 letters that are written in lower-case a-z
only, drop repeats, sort in byte order.

Front coding keeps the committed file at half the size of the plain list:
each line is one letter telling how many leading letters the word shares with
the word before it ("A" = 0, "B" = 1, ...), followed by the rest of the word.
The build expands it back into the plain list (data/tools/wordlist_tool.cpp).
"""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_english_words.py /usr/share/dict/web2")
    source = pathlib.Path(sys.argv[1]).read_text(encoding="latin-1").splitlines()
    words = sorted({w for w in source if re.fullmatch(r"[a-z]{4,15}", w)})

    lines = []
    previous = ""
    for word in words:
        shared = 0
        while shared < min(len(word), len(previous)) and word[shared] == previous[shared]:
            shared += 1
        lines.append(chr(ord("A") + shared) + word[shared:])
        previous = word

    out = HERE / "english_words.fc"
    out.write_text("".join(line + "\n" for line in lines), encoding="ascii")
    print(f"{out}: {len(words)} words")


if __name__ == "__main__":
    main()
