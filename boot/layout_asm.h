/* Constants of the entry stub, for the assembler. */
#pragma once

#define LINK_ADDR	0x81800000
#define CACHE_LINE	32

/* CP0 registers, select 0 */
#define CP0_COUNT	$9
#define CP0_COMPARE	$11
#define CP0_STATUS	$12
#define CP0_CAUSE	$13
#define CP0_CONFIG	$16
#define CP0_WATCHLO	$18
#define CP0_WATCHHI	$19

#define ST0_CU0		0x10000000	/* coprocessor 0 usable */
#define ST0_LOW5	0x0000001f	/* KSU, ERL, EXL, IE */
#define CONF_CM_CACHABLE_NONCOHERENT	3	/* K0: cacheable, write-back */

/* cache operations */
#define Hit_Invalidate_I	0x10
#define Hit_Writeback_Inv_D	0x15

/* Execution hazard barrier: a Release 2 instruction, a no-op before it. */
#define EHB	.set push; .set mips32r2; ehb; .set pop
