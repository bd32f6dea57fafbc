// The bulk of the demo kernel: bytes taken from big-endian MIPS binaries,
// which give the image a real kernel's size and a compressibility close to
// real code. The link places them after the code, up to the image's end.
    .section .filler, "a", @progbits
    .incbin FILLER_FILE
