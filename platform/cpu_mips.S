# CPU operations for the board. Plain o32 leaf routines.
	.set	noreorder		# delay slots are filled by hand
	.text

	.section .text.cache_sync_lines,"ax",@progbits
	.globl	cache_sync_lines
	.ent	cache_sync_lines
cache_sync_lines:
1:	cache	0x15, 0($a0)		# Hit_Writeback_Inv_D: to memory first,
	cache	0x10, 0($a0)		# Hit_Invalidate_I: then refetched from there
	bne	$a0, $a1, 1b
	 addiu	$a0, $a0, 32
	jr	$ra
	 nop
	.end	cache_sync_lines

	.section .text.halt,"ax",@progbits
	.globl	halt
	.ent	halt
halt:
1:	b	1b			# interrupts are off: nothing leaves this loop
	 nop
	.end	halt

	.section .text.enter_kernel,"ax",@progbits
	.globl	enter_kernel
	.ent	enter_kernel
enter_kernel:
	lw	$t0, 16($sp)		# fifth argument: the entry address
	la	$sp, stack_top - 16	# boot_kernel's frame is dropped: sp as startup set it
	jr	$t0			# a0 to a3 still hold the boot arguments
	 nop
	.end	enter_kernel
