# Small programs for the simulator's own tests, one per case, chosen by a0.
# Linked for 0x80060000 and entered at the first byte, like a boot image.
#
# .set noreorder: delay slots are filled by hand (indented one more space).

	.set	noreorder

UART = 0xb8020000
LSR = 0x14
THRE = 0x20
SCRATCH = 0x80070000		# outside the image, inside RAM
BEYOND_RAM = 0x83000000		# physical 0x03000000: above 32 MiB

	.macro	case n, label
	li	$t0, \n
	beq	$a0, $t0, \label
	 nop
	.endm

	.section .text.entry,"ax",@progbits
	.globl	cases
	.ent	cases
cases:
	case	0, uart_ok
	case	1, uart_no_poll
	case	2, uart_byte_store
	case	3, uart_read_rbr
	case	4, uart_store_ier
	case	5, uart_half_lsr
	case	6, halt
	case	7, spin
	case	8, reserved
	case	9, unaligned
	case	10, unmapped
	case	11, traces
	case	12, new_code_unsynced
	case	13, new_code_synced
	case	14, echo_cp0
	case	15, restart
	case	16, page_slot
	case	17, new_code_kseg1
	b	halt
	 nop

# "ok\n", polling before each byte.
uart_ok:
	li	$t1, UART
	la	$t2, text_ok
1:	lbu	$t3, 0($t2)
	beqz	$t3, halt
	 nop
2:	lw	$t4, LSR($t1)
	andi	$t4, $t4, THRE
	beqz	$t4, 2b
	 nop
	sw	$t3, 0($t1)
	b	1b
	 addiu	$t2, $t2, 1

# Two bytes stored without a look at the line status.
uart_no_poll:
	li	$t1, UART
	li	$t3, 'a'
	sw	$t3, 0($t1)
	li	$t3, 'b'
	sw	$t3, 0($t1)
	b	halt
	 nop

uart_byte_store:
	li	$t1, UART
	li	$t3, 'x'
	sb	$t3, 3($t1)
	b	halt
	 nop

uart_read_rbr:
	li	$t1, UART
	lw	$t3, 0($t1)
	b	halt
	 nop

uart_store_ier:
	li	$t1, UART
	li	$t3, 0x55
	sw	$t3, 4($t1)
	b	halt
	 nop

uart_half_lsr:
	li	$t1, UART
	lhu	$t3, LSR + 2($t1)
	b	halt
	 nop

# Busy forever, but never a branch to itself.
spin:
1:	addiu	$t1, $t1, 1
	b	1b
	 nop

reserved:
	.word	0x0000003f		# dsra32: 64-bit only, reserved on MIPS32
	b	halt
	 nop

unaligned:
	la	$t1, cases + 1
	lw	$t2, 0($t1)
	b	halt
	 nop

unmapped:
	li	$t1, BEYOND_RAM
	lw	$t2, 0($t1)
	b	halt
	 nop

# Two mtc0, an mfc0 and an ehb, a cache pair with negative and positive
# offsets, stores, a sync, one more store. The tests check each trace and
# their order.
traces:
	li	$t1, 0x12345678
	mtc0	$zero, $18		# WatchLo
	mtc0	$t1, $11		# Compare
	mfc0	$t3, $12		# Status
	.set	push
	.set	mips32r2
	ehb
	.set	pop
	li	$t2, SCRATCH + 0x40
	cache	0x15, -0x20($t2)
	cache	0x10, 0x20($t2)
	sw	$t1, 4($t2)
	sw	$t1, 0x100($t2)		# apart: a range of its own
	sw	$t1, 0($t2)		# just below the first: joins it
	sh	$t1, 8($t2)		# just above: joins it too
	sync
	sh	$t1, 0xa($t2)		# touches the first range, but after the sync
	b	halt
	 nop

# Writes "li v0, 42; b .; nop" at SCRATCH and jumps to it: without the cache
# operations the board could fetch stale instructions there.
new_code_unsynced:
	bal	write_code
	 nop
	li	$t1, SCRATCH
	jr	$t1
	 nop

new_code_synced:
	bal	write_code
	 nop
	li	$t1, SCRATCH
	cache	0x15, 0($t1)		# Hit_Writeback_Inv_D
	cache	0x10, 0($t1)		# Hit_Invalidate_I
	sync
	jr	$t1
	 nop

# The same code, unsynced, run through kseg1: an uncached fetch reads
# memory, which the board's write-back cache would not leave stale here.
new_code_kseg1:
	bal	write_code
	 nop
	li	$t1, SCRATCH | 0x20000000
	jr	$t1
	 nop

write_code:
	li	$t1, SCRATCH
	li	$t2, 0x2402002a		# li v0, 42
	sw	$t2, 0($t1)
	li	$t2, 0x1000ffff		# b .
	sw	$t2, 4($t1)
	jr	$ra
	 sw	$zero, 8($t1)		# nop

# Writes back what Status and Config read, so the mtc0 trace shows the
# values the program was entered with.
echo_cp0:
	mfc0	$t1, $12
	mtc0	$t1, $12
	mfc0	$t2, $16
	mtc0	$t2, $16
	b	halt
	 nop

# Jumps back to the image's own first byte with a0 = 6 (halt): that is the
# loader starting again, not a kernel entry.
restart:
	li	$a0, 6
	la	$t1, cases
	jr	$t1
	 nop

halt:
1:	b	1b
	 nop

# A branch in the last word of a page, its delay slot (a cache op) in the
# next one: the simulator must trace the op and still take the branch.
	.org	0x1ff8
page_slot:
	lui	$t1, %hi(SCRATCH)
	b	halt
	 cache	0x15, 0($t1)		# at 0x80062000
	.word	0x0000003f		# reached only if the branch was lost
	.end	cases

	.section .rodata.cases,"a",@progbits
text_ok:	.asciz	"ok\n"
