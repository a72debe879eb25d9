# A stand-in for the loader's libraries: startup, one text, the BSS words.
# Lets the image tests pack through add_boot_image without the loader's code.
	.section .text.startup,"ax",@progbits
	.globl	startup
startup:
	.word	0, 0
	.section .texts,"a",@progbits
	.balign	4
	.asciz	"abc"
	.section .bss.words,"aw",@nobits
	.align	5
	.space	32
