# A minimal stand-in for the loader, linked for and run at 0x81800000: it
# copies the stand-in kernel it carries to 0x80060000, writes back and
# invalidates the caches over it line by line (unless NO_CACHE_SYNC), sets
# the stack pointer and jumps to the kernel with a0 to a3 untouched.
#
# .set noreorder: delay slots are filled by hand (indented one more space).

	.set	noreorder

KERNEL = 0x80060000
STACK = 0x81810000

	.section .text.entry,"ax",@progbits
	.globl	mini_loader
	.ent	mini_loader
mini_loader:
	la	$t1, kernel_start
	la	$t2, kernel_end
	li	$t3, KERNEL
1:	lw	$t4, 0($t1)
	sw	$t4, 0($t3)
	addiu	$t1, $t1, 4
	bne	$t1, $t2, 1b
	 addiu	$t3, $t3, 4
#ifndef NO_CACHE_SYNC
	li	$t1, KERNEL
2:	cache	0x15, 0($t1)		# Hit_Writeback_Inv_D
	cache	0x10, 0($t1)		# Hit_Invalidate_I
	addiu	$t1, $t1, 32
	sltu	$t4, $t1, $t3
	bnez	$t4, 2b
	 nop
#endif
	li	$sp, STACK - 16
	li	$t1, KERNEL
	jr	$t1
	 nop
	.end	mini_loader

	.section .rodata.kernel,"a",@progbits
	.balign	4
kernel_start:
	.incbin	"standin.bin"
	.balign	4
kernel_end:
