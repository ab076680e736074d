// Included last by the translation units of the table-driven kernels (no
// include guard: it only sets an option for what follows).
//
// Their kernels keep one unit of every accumulator in registers; GCC's
// scheduling before register allocation would hoist the loads of all blocks
// and spill. Scheduling after allocation still runs. The option applies to the
// functions defined after it, so the shared headers above keep their own.
#pragma GCC optimize("no-schedule-insns")
