# A kernel that copies a routine of its own over the loader's code, in the
# middle of it, syncs the caches over it and runs it: the loader's memory is
# the kernel's now, so that is no run into the loader. The routine halts.
#
# .set noreorder: delay slots are filled by hand (indented one more space).

	.set	noreorder

TARGET = 0x81800100

	.section .text.entry,"ax",@progbits
	.globl	kernel
	.ent	kernel
kernel:
	la	$t1, routine
	li	$t2, TARGET
	lw	$t3, 0($t1)
	sw	$t3, 0($t2)
	lw	$t3, 4($t1)
	sw	$t3, 4($t2)
	cache	0x15, 0($t2)		# Hit_Writeback_Inv_D
	cache	0x10, 0($t2)		# Hit_Invalidate_I
	sync
	jr	$t2
	 nop

routine:
1:	b	1b
	 nop
	.end	kernel
