#!/usr/bin/env python3
"""Writes the starting corpus of every fuzz target into fuzz/seeds/<target>/.

Run it again after changing it; the files it writes are kept in the tree so
that fuzz/run.sh starts from them."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
HEAD = 32          # the clip file's reversed head
SCORE_KEY = [23, 61, 7, 112, 45, 90]
FILE_KEY = [31, 7, 113, 58, 200, 3, 77, 141, 19, 92]


def put(target, name, data):
    folder = os.path.join(HERE, "seeds", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def wave(samples, channels, rate, bits, data_size=None):
    align = channels * bits // 8
    size = len(samples) if data_size is None else data_size
    head = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt " + struct.pack("<I", 16)
    head += struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits)
    head += b"data" + struct.pack("<I", size)
    return head + samples


def clip(image):
    image = bytearray(image)
    if len(image) >= HEAD:
        image[:HEAD] = image[:HEAD][::-1]
    return bytes(image)


def tone(frames, channels, bits, hz=500, rate=8000):
    out = bytearray()
    for i in range(frames):
        x = 0.5 * math.sin(2 * math.pi * hz * i / rate)
        for _ in range(channels):
            if bits == 16:
                out += struct.pack("<h", int(x * 32767))
            else:
                out.append(int(128 + x * 127))
    return bytes(out)


def clip_seeds():
    put("clip_loader", "mono16", clip(wave(tone(160, 1, 16), 1, 8000, 16)))
    put("clip_loader", "stereo8", clip(wave(tone(200, 2, 8), 2, 11025, 8)))
    put("clip_loader", "three_channels", clip(wave(tone(100, 3, 16), 3, 8000, 16)))
    put("clip_loader", "no_channels", clip(wave(tone(100, 1, 16), 0, 8000, 16)))
    put("clip_loader", "rate_zero", clip(wave(tone(100, 1, 16), 1, 0, 16)))
    put("clip_loader", "data_beyond_file", clip(wave(tone(50, 1, 16), 1, 8000, 16, data_size=5000)))
    put("clip_loader", "header_only", clip(wave(b"", 1, 22050, 16)))
    put("clip_loader", "truncated_header", clip(wave(tone(10, 1, 16), 1, 8000, 16))[:41])


def best_seed(name, how, score, plain):
    put("best_file", name, bytes([how]) + struct.pack("<I", score) + plain)


def record(value):
    text = str(value).encode()[:7]
    return text + bytes(7 - len(text))


def best_seeds():
    best_seed("empty", 0, 120, b"")
    best_seed("one", 0, 50, record(125))
    best_seed("ten", 0, 700, b"".join(record(v) for v in [900, 800, 700, 600, 500, 400, 300, 200, 100, 0]))
    best_seed("eleven", 0, 5, b"".join(record(v) for v in range(1100, 0, -100)))
    best_seed("partial", 0, 999999, record(40) + b"12")
    best_seed("signs", 0, 3, b" +12\0\0\0-99999\0\t\t7\0ab7654321")
    best_seed("big_score", 2, 0x7fffffff, record(999999) + record(1))
    best_seed("at_rest", 1, 10, bytes(range(77)))


def config_seed(name, how, score, text):
    put("config_url", name, bytes([how]) + struct.pack("<I", score) + text)


def config_seeds():
    config_seed("four_lines", 0, 1250, b"Ann\nSmith\n1 Main St & Co\nUK\n")
    config_seed("crlf", 0, 77, b"Ann\r\nSmith\r\nHigh Street\r\nDE\r\n")
    config_seed("back_quote", 0, 9, b"An`n\nSmith\nStreet\nFR")
    config_seed("long_field", 0, 1, b"x" * 150 + b"\n" + b"y" * 20 + b"\n")
    config_seed("nul", 0, 0, b"Ann\0\nSmith\n")
    config_seed("url_tokens", 0, 9999999, b"top1.php?&=%\ntop1.php\n#\n/\n")
    config_seed("scramble", 1, 0, b"0123456789 abc")


def score_text(value):
    text = str(value).encode()
    return bytes((b + SCORE_KEY[i % 6]) % 256 for i, b in enumerate(text))


def pct(data):
    out = ""
    for b in data:
        c = chr(b)
        if c.isascii() and (c.isalnum() or c in "-._~"):
            out += c
        else:
            out += "%%%02X" % b
    return out


def handler_seeds():
    q = "first_name=Ann&last_name=Smith&addr=1%20Main%20St&country=UK&score=" + pct(score_text(1250))
    both = "/brimble/top1.php?" + q + "\n/brimble/top2.php?" + q
    put("score_handler", "submit_and_place", b"\x00" + both.encode())
    put("score_handler", "pages", b"\x00/\n/brimble/top10.json\n/index.html\n/missing")
    put("score_handler", "rate", b"\x00" + ("/brimble/top1.php?" + q + "\n") .encode() * 4)
    odd = "first_name=%3Cscript%3E&last_name=%00&addr=&country=%E2%82%AC%FF&score=" + pct(score_text(7))
    put("score_handler", "odd_names", b"\x05/brimble/top1.php?" + odd.encode() + b"\n/\n/brimble/top10.json")


def place_seeds():
    for name, text in [("one", b"1"), ("ten", b"10"), ("seven", b"7"), ("empty", b""), ("zero", b"0"),
                       ("one_lf", b"1\n"), ("page", b"<html>"), ("two_three", b"23"), ("nul", b"\x001")]:
        put("place_reply", name, text)


def main():
    clip_seeds()
    best_seeds()
    config_seeds()
    handler_seeds()
    place_seeds()


if __name__ == "__main__":
    main()
