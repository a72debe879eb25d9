# startup: the loader's entry, byte 0 of the raw image.
#
# WARNING: this runs before the BSS and the stack exist, at whatever address
# the boot monitor loaded the image (LOAD_ADDR on the board). Up to its last
# jump it touches memory only through the copy and the BSS clear, reaches its
# own instructions only through PC-relative branches, and never touches a0
# to a3: they carry the boot arguments through to the kernel.
#
# .set noreorder: every delay slot below is filled by hand (indented one
# more space), so the assembler must not move or pad anything.
#
# The labels copy, line_sync and clear_bss start their steps; the boot
# benchmark counts each step by them.

#include "boot/layout_asm.h"

	.set	noreorder
	.section .text.startup,"ax",@progbits
	.globl	startup
	.ent	startup
startup:
	# CPU state: no watchpoint, no pending software interrupt, kernel
	# mode with interrupts off, kseg0 cacheable, timer zeroed.
	mtc0	$zero, CP0_WATCHLO
	mtc0	$zero, CP0_WATCHHI
	mtc0	$zero, CP0_CAUSE
	mfc0	$t0, CP0_STATUS
	li	$t1, ST0_CU0 | ST0_LOW5
	or	$t0, $t0, $t1
	xori	$t0, $t0, ST0_LOW5	# CU0 set; KSU, ERL, EXL, IE clear; the rest kept
	mtc0	$t0, CP0_STATUS
	EHB				# Status must be in force before we go on
	mfc0	$t0, CP0_CONFIG
	srl	$t0, $t0, 3
	sll	$t0, $t0, 3
	ori	$t0, $t0, CONF_CM_CACHABLE_NONCOHERENT	# K0 = 3
	mtc0	$t0, CP0_CONFIG
	nop
	mtc0	$zero, CP0_COUNT
	mtc0	$zero, CP0_COMPARE	# also withdraws a pending timer interrupt
	EHB

	# Where do we run? ra = run address of 1:, minus its link address.
	bal	1f
	 nop
1:	la	$t1, 1b
	subu	$t0, $ra, $t1		# run offset, modulo 2^32
	beqz	$t0, clear_bss		# already at LINK_ADDR: nothing to move
	 nop

	# Copy [LINK_ADDR, bss_start) from the run address, upward, one word at
	# a time and 32 bytes a pass: both ends lie on lines, so the passes
	# copy exactly the range. The last 0 to 31 bytes read lie behind
	# the loaded image and land in the gap before the BSS, where nothing
	# reads them. The run offset in t0 is spent after the first line.
copy:
	li	$t2, LINK_ADDR		# destination
	addu	$t1, $t2, $t0		# source: the run address
	la	$t3, bss_start
2:	lw	$t4, 0($t1)
	lw	$t5, 4($t1)
	lw	$t6, 8($t1)
	lw	$t7, 12($t1)
	lw	$t8, 16($t1)
	lw	$t9, 20($t1)
	lw	$v0, 24($t1)
	lw	$v1, 28($t1)
	addiu	$t1, $t1, 32
	sw	$t4, 0($t2)
	sw	$t5, 4($t2)
	sw	$t6, 8($t2)
	sw	$t7, 12($t2)
	sw	$t8, 16($t2)
	sw	$t9, 20($t2)
	sw	$v0, 24($t2)
	addiu	$t2, $t2, 32
	slt	$t0, $t2, $t3
	bnez	$t0, 2b
	 sw	$v1, -4($t2)		# the line's last word, still after the seventh

	# The copy sits in the D-cache and the I-cache may hold stale lines
	# over the range: write back and drop both, line by line. The test
	# before the first line spares an empty range; after each line the
	# loop goes on unless that was the last.
line_sync:
	li	$t2, LINK_ADDR & ~(CACHE_LINE - 1)
	la	$t3, bss_start
	li	$t4, ~(CACHE_LINE - 1)
	and	$t3, $t3, $t4		# end line, excluded
	beq	$t2, $t3, 4f
	 addiu	$t3, $t3, -CACHE_LINE	# last line
3:	cache	Hit_Writeback_Inv_D, 0($t2)
	cache	Hit_Invalidate_I, 0($t2)
	bne	$t2, $t3, 3b
	 addiu	$t2, $t2, CACHE_LINE
4:	sync				# write-backs done before the BSS stores and the jump

clear_bss:
	la	$t1, bss_start
	la	$t2, bss_end
5:	beq	$t1, $t2, 6f
	 nop
	sw	$zero, 0($t1)
	b	5b
	 addiu	$t1, $t1, 4

6:	la	$sp, stack_top - 16	# leave the o32 argument area to boot_kernel
	la	$t9, boot_kernel
	jr	$t9			# absolute: from here on we run at LINK_ADDR
	 nop
	.end	startup
