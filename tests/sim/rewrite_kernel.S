# A kernel that rewrites one routine and calls it, ROUNDS times: each round
# stores a new first instruction, "li v0, round", syncs the caches over it
# and checks that the call returns that round. It prints "ok" when every
# round ran its new code, "stale" at the first that did not, then halts.
#
# .set noreorder: delay slots are filled by hand (indented one more space).

	.set	noreorder

UART = 0xb8020000
LSR = 0x14
THRE = 0x20
ROUNDS = 1000
SCRATCH = 0x80f00000
LI_V0 = 0x34020000		# ori v0, zero, imm

	.section .text.entry,"ax",@progbits
	.globl	kernel
	.ent	kernel
kernel:
	li	$s0, 0			# round
	la	$s1, routine
	li	$s2, SCRATCH
	li	$s3, ROUNDS
1:	li	$t0, LI_V0
	or	$t0, $t0, $s0
	sw	$t0, 0($s1)
	cache	0x15, 0($s1)		# Hit_Writeback_Inv_D
	cache	0x10, 0($s1)		# Hit_Invalidate_I
	sync
	jal	routine
	 nop
	bne	$v0, $s0, stale
	 addiu	$s0, $s0, 1
	bne	$s0, $s3, 1b
	 nop
	la	$a0, text_ok
	b	print
	 nop
stale:
	la	$a0, text_stale
print:
	li	$t1, UART
2:	lbu	$t2, 0($a0)
	beqz	$t2, halt
	 nop
3:	lw	$t3, LSR($t1)
	andi	$t3, $t3, THRE
	beqz	$t3, 3b
	 nop
	sw	$t2, 0($t1)
	b	2b
	 addiu	$a0, $a0, 1
halt:
1:	b	1b
	 nop

	.balign	4096			# a page of its own: the rewrites touch no other code
routine:
	li	$v0, 0			# rewritten each round
	.rept	16
	sw	$zero, 0($s2)
	.endr
	jr	$ra
	 nop
	.end	kernel

	.section .rodata.texts,"a",@progbits
text_ok:	.asciz	"ok\n"
text_stale:	.asciz	"stale\n"
