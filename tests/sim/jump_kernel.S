# A kernel that jumps to a1 at once: vsim --a1 ADDR sends it anywhere, such
# as into the middle of the loader.
#
# .set noreorder: delay slots are filled by hand (indented one more space).

	.set	noreorder

	.section .text.entry,"ax",@progbits
	.globl	kernel
	.ent	kernel
kernel:
	jr	$a1
	 nop
	.end	kernel
