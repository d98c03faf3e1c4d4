#!/usr/bin/env python3
"""Writes the demo's sample programs into samples/.

Three small DOS COM programs with the same start-up code: each jumps over its
own message text, then prints it and ends through the same instruction
sequence. Following the jump at the entry (/MACROj) lines the three up on
their shared code."""
import os

MESSAGES = [b"Hello, world!$", b"Greetings from the second sample$", b"Third one$"]


def com_program(message):
    code = bytes([
        0xB4, 0x09,              # mov ah, 09h
        0xBA, 0x02, 0x01,        # mov dx, 0102h (the message)
        0xCD, 0x21,              # int 21h
        0xB8, 0x00, 0x4C,        # mov ax, 4C00h
        0xCD, 0x21,              # int 21h
        0xC3,                    # retn
    ])
    return bytes([0xEB, len(message)]) + message + code


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
    os.makedirs(here, exist_ok=True)
    for number, message in enumerate(MESSAGES, 1):
        with open(os.path.join(here, "HELLO%d.COM" % number), "wb") as f:
            f.write(com_program(message))


if __name__ == "__main__":
    main()
