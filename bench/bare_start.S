# The bare decoder's entry: a stack, one call, the result in bare_result,
# then a branch to itself, where the simulator stops.
#
# a0 to a3 come from the simulator: payload address, payload size, output
# address, workspace address.

	.set	noreorder
	.section .text.startup,"ax",@progbits
	.globl	bare_start
	.ent	bare_start
bare_start:
	la	$sp, bare_stack_top - 16
	jal	bare_decode
	 nop
	la	$t0, bare_result
	sw	$v0, 0($t0)
1:	b	1b
	 nop
	.end	bare_start
