#!/usr/bin/env python3
"""Measures Debian's charset detectors, libuchardet and libenca, on the
30-byte texts of the text repair's test lists: how often each names the code
page a text was encoded in, and how often it names a Cyrillic page for
Western text. Neither library is a dependency of the program; install
libuchardet0 and libenca0 to run this:
    python3 scripts/measure-charset-libs.py tests/data/textfix/cyrillic.txt \
        tests/data/textfix/western.txt
"""
import ctypes, sys
uc = ctypes.CDLL("libuchardet.so.0")
uc.uchardet_new.restype = ctypes.c_void_p
uc.uchardet_handle_data.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
uc.uchardet_data_end.argtypes = [ctypes.c_void_p]
uc.uchardet_get_charset.argtypes = [ctypes.c_void_p]
uc.uchardet_get_charset.restype = ctypes.c_char_p
uc.uchardet_delete.argtypes = [ctypes.c_void_p]
def uchardet(b):
    h = uc.uchardet_new(); uc.uchardet_handle_data(h, b, len(b)); uc.uchardet_data_end(h)
    r = uc.uchardet_get_charset(h).decode().upper(); uc.uchardet_delete(h); return r
en = ctypes.CDLL("libenca.so.0")
class EncaEncoding(ctypes.Structure):
    _fields_ = [("charset", ctypes.c_int), ("surface", ctypes.c_uint)]
en.enca_analyser_alloc.restype = ctypes.c_void_p
en.enca_analyser_alloc.argtypes = [ctypes.c_char_p]
en.enca_analyse_const.restype = EncaEncoding
en.enca_analyse_const.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
en.enca_charset_name.restype = ctypes.c_char_p
en.enca_charset_name.argtypes = [ctypes.c_int, ctypes.c_int]
en.enca_set_threshold.argtypes = [ctypes.c_void_p, ctypes.c_double]
ru = en.enca_analyser_alloc(b"ru")
en.enca_set_termination_strictness(ctypes.c_void_p(ru), 0)
en.enca_set_filtering(ctypes.c_void_p(ru), 0)
en.enca_set_threshold(ru, 1.0)
def enca(b):
    e = en.enca_analyse_const(ru, b, len(b))
    if e.charset < 0: return "UNKNOWN"
    return en.enca_charset_name(e.charset, 1).decode().upper()  # ENCA_NAME_STYLE_ICONV=1? 
def lines(p):
    return [l for l in open(p, encoding="utf-8").read().split("\n") if l and not l.startswith("#")]
cyr = lines(sys.argv[1]); west = lines(sys.argv[2])
kinds = {"KOI8-R": ("koi8_r", {"KOI8-R", "KOI8R"}), "CP866": ("cp866", {"IBM866", "CP866"}),
         "ISO-8859-5": ("iso8859_5", {"ISO-8859-5", "ISO88595", "ISO_8859-5:1988"}), "UTF-8": ("utf-8", {"UTF-8", "UTF8"}),
         "WINDOWS-1251": ("cp1251", {"WINDOWS-1251", "CP1251"})}
for name, (codec, ok) in kinds.items():
    tot = u = e = 0
    for t in cyr:
        try: b = t.encode(codec)[:30]
        except UnicodeEncodeError: continue
        tot += 1
        u += uchardet(b) in ok
        e += enca(b) in ok
    print(f"{name}: {tot} texts of at most 30 bytes; uchardet right {100*u/tot:.1f} %, enca right {100*e/tot:.1f} %")
fp_u = fp_e = 0
cyrnames = set().union(*[v[1] for v in kinds.values() if v[0] != "utf-8"])
for t in west:
    b = t.encode("latin-1", "replace")[:30]
    fp_u += uchardet(b) in cyrnames; fp_e += enca(b) in cyrnames
print(f"Western/ASCII {len(west)}: uchardet names a Cyrillic page for {fp_u}, enca for {fp_e}")
