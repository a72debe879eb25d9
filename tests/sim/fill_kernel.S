# A loop that rewrites its own store, the same word each time: the engine
# retranslates the loop on every pass, and its translation buffer (1 GiB)
# fills after about 6 million instructions. Run it to a budget beyond that.
#
# .set noreorder: delay slots are filled by hand (indented one more space).

	.set	noreorder

	.section .text.entry,"ax",@progbits
	.globl	kernel
	.ent	kernel
kernel:
	la	$s1, 1f
	lw	$t0, 0($s1)
1:	sw	$t0, 0($s1)
	b	1b
	 nop
	.end	kernel
