# The stand-in kernel: linked for 0x80060000 and entered at its first byte,
# like the real kernel. It prints one line with the a0 to a3 and the stack
# pointer it was entered with, then halts.
#
# It uses no memory but its own text and the UART, and no stack: every
# value lives in a register. putc polls the line status before each byte,
# as the loader's own transmitter does.
#
# .set noreorder: delay slots are filled by hand (indented one more space).

	.set	noreorder

UART_BASE = 0xb8020000
UART_THR = 0x00			# transmit holding register
UART_LSR = 0x14			# line status register
LSR_THRE = 0x20			# the holding register can take a byte

	.section .text.entry,"ax",@progbits
	.globl	standin
	.ent	standin
standin:
	move	$s0, $a0
	move	$s1, $a1
	move	$s2, $a2
	move	$s3, $a3
	move	$s4, $sp

	la	$a1, text_a0
	jal	puts
	 nop
	jal	puthex
	 move	$a1, $s0
	la	$a1, text_a1
	jal	puts
	 nop
	jal	puthex
	 move	$a1, $s1
	la	$a1, text_a2
	jal	puts
	 nop
	jal	puthex
	 move	$a1, $s2
	la	$a1, text_a3
	jal	puts
	 nop
	jal	puthex
	 move	$a1, $s3
	la	$a1, text_sp
	jal	puts
	 nop
	jal	puthex
	 move	$a1, $s4
	la	$a1, text_end
	jal	puts
	 nop
1:	b	1b			# the kernel's work is done
	 nop
	.end	standin

# puts: the NUL-terminated text at a1. Calls putc, so ra is kept in t7.
	.ent	puts
puts:
	move	$t7, $ra
1:	lbu	$a0, 0($a1)
	beqz	$a0, 2f
	 nop
	jal	putc
	 addiu	$a1, $a1, 1
	b	1b
	 nop
2:	jr	$t7
	 nop
	.end	puts

# puthex: a1 as eight lower-case hex digits. Calls putc, so ra is kept in t7.
	.ent	puthex
puthex:
	move	$t7, $ra
	li	$t6, 8
1:	srl	$a0, $a1, 28
	sltiu	$t5, $a0, 10
	bnez	$t5, 2f
	 addiu	$a0, $a0, '0'
	addiu	$a0, $a0, 'a' - '0' - 10
2:	jal	putc
	 sll	$a1, $a1, 4
	addiu	$t6, $t6, -1
	bnez	$t6, 1b
	 nop
	jr	$t7
	 nop
	.end	puthex

# putc: the byte a0, once the UART can take it; 32-bit accesses only.
	.ent	putc
putc:
	li	$t8, UART_BASE
1:	lw	$t9, UART_LSR($t8)
	andi	$t9, $t9, LSR_THRE
	beqz	$t9, 1b
	 nop
	jr	$ra
	 sw	$a0, UART_THR($t8)
	.end	putc

	.section .rodata.standin,"a",@progbits
text_a0:	.asciz	"Stand-in kernel: a0="
text_a1:	.asciz	" a1="
text_a2:	.asciz	" a2="
text_a3:	.asciz	" a3="
text_sp:	.asciz	" sp="
text_end:	.asciz	"\n\r"		# carriage return after the line feed, as on the console
