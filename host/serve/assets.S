// The page's files, embedded as they are (see assets.h); the assembler finds
// them in page/ (-Wa,-I).
// (32-bit Windows gives C names a leading underscore.)
#if defined(_WIN32)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif
        .section .rodata
        .balign 4
#define ASSET(name, file)                 \
        .globl SYMBOL(name##_data);       \
SYMBOL(name##_data):                      \
        .incbin file;                     \
name##_end:                               \
        .balign 4;                        \
        .globl SYMBOL(name##_size);       \
SYMBOL(name##_size):                      \
        .long name##_end - SYMBOL(name##_data)

ASSET(panelhost_page_html, "index.html")
ASSET(panelhost_page_js, "page.js")
ASSET(panelhost_page_css, "page.css")
#if !defined(_WIN32)
        .section .note.GNU-stack,"",@progbits
#endif
