"""The KeywordCode of a keyword, as the site names its cache files by it: the decimal
digits of the keyword's character codes (GBK, as signed 16-bit numbers for two-byte
characters, A-Z lowered), each distinct digit followed by its count, at most 50
characters. Keywords with the same code share their cache files ("新搜12" and "新搜21"),
so the bench scripts pick new keywords whose codes differ."""


def ansi_code(c):
    b = c.encode("gbk")
    return b[0] if len(b) == 1 else (b[0] << 8 | b[1]) - (65536 if b[0] >= 0x80 else 0)


def keyword_code(keyword):
    digits = "".join(str(ansi_code(c.lower() if "A" <= c <= "Z" else c)) for c in keyword)
    code = ""
    for d in dict.fromkeys(digits):
        code += d + str(digits.count(d))
        if len(code) >= 50:
            break
    return code[:50]
