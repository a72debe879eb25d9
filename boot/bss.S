# The eight BSS words in their fixed order. startup clears them; the link
# refuses a BSS that is not exactly these 32 bytes.
	.section .bss.words,"aw",@nobits
	.align	5

	.globl	payload_left
	.globl	payload_pos
	.globl	decoder_state
	.globl	lc
	.globl	lp
	.globl	pb
	.globl	probs
	.globl	kernel_size
	.globl	kernel_load_addr

payload_left:		.space	4
payload_pos:		.space	4
decoder_state:
lc:			.space	4
lp:			.space	4
pb:			.space	4
probs:			.space	4
kernel_size:		.space	4
kernel_load_addr:	.space	4
