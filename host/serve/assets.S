// The page's files, embedded as they are (see assets.h); the assembler finds
// them in page/ (-Wa,-I).
        .section .rodata
        .balign 4
#define ASSET(name, file)                 \
        .globl name##_data;               \
name##_data:                              \
        .incbin file;                     \
name##_end:                               \
        .balign 4;                        \
        .globl name##_size;               \
name##_size:                              \
        .long name##_end - name##_data

ASSET(panelhost_page_html, "index.html")
ASSET(panelhost_page_js, "page.js")
ASSET(panelhost_page_css, "page.css")
        .section .note.GNU-stack,"",@progbits
