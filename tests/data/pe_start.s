# Start-up code of a small PE image, assembled for 32 and 64 bits alike:
# the entry jumps by a 32-bit displacement into another section (a jump that
# only the section table resolves), which calls forward inside that section.
        .text
        .globl start
start:
        jmp far_code
        .ascii "ENTRYMARK"

        .section .other,"ax"
far_code:
        call near_target
        .ascii "PADDING"
near_target:
        .ascii "TARGETMARK"
