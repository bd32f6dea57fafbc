// The compressed kernel, joined into the image as read-only bytes right
// after the strings. The link script names its bounds payload_start and
// image_end.
    .section .payload, "a", @progbits
    .incbin PAYLOAD_FILE
