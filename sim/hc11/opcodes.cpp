#include "sim/hc11/opcodes.h"

#include "sim/hc11/cpu.h"
#include "sim/hc11/vectors.h"

namespace orv::sim::hc11 {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using R8 = u8 Registers::*;

// ---- condition codes -------------------------------------------------------

void set_flag(Cpu& c, u8 flag, bool on) {
  c.regs.ccr = static_cast<u8>(on ? (c.regs.ccr | flag) : (c.regs.ccr & ~flag));
}
bool flag(const Cpu& c, u8 f) {
  return (c.regs.ccr & f) != 0;
}

void nz8(Cpu& c, u8 v) {
  set_flag(c, ccr::N, v & 0x80);
  set_flag(c, ccr::Z, v == 0);
}
void nz16(Cpu& c, u16 v) {
  set_flag(c, ccr::N, v & 0x8000);
  set_flag(c, ccr::Z, v == 0);
}
void nz8_v0(Cpu& c, u8 v) {
  nz8(c, v);
  set_flag(c, ccr::V, false);
}
void nz16_v0(Cpu& c, u16 v) {
  nz16(c, v);
  set_flag(c, ccr::V, false);
}

u8 add8(Cpu& c, u8 a, u8 b, bool carry) {
  unsigned r = a + b + (carry ? 1u : 0u);
  u8 r8 = static_cast<u8>(r);
  set_flag(c, ccr::H, ((a & 0x0F) + (b & 0x0F) + (carry ? 1 : 0)) > 0x0F);
  nz8(c, r8);
  set_flag(c, ccr::V, (~(a ^ b) & (a ^ r8)) & 0x80);
  set_flag(c, ccr::C, r > 0xFF);
  return r8;
}
u8 sub8(Cpu& c, u8 a, u8 b, bool borrow) {
  int r = a - b - (borrow ? 1 : 0);
  u8 r8 = static_cast<u8>(r);
  nz8(c, r8);
  set_flag(c, ccr::V, ((a ^ b) & (a ^ r8)) & 0x80);
  set_flag(c, ccr::C, r < 0);
  return r8;
}
u16 add16(Cpu& c, u16 a, u16 b) {
  u32 r = u32{a} + b;
  u16 r16 = static_cast<u16>(r);
  nz16(c, r16);
  set_flag(c, ccr::V, (~(a ^ b) & (a ^ r16)) & 0x8000);
  set_flag(c, ccr::C, r > 0xFFFF);
  return r16;
}
u16 sub16(Cpu& c, u16 a, u16 b) {
  u16 r16 = static_cast<u16>(a - b);
  nz16(c, r16);
  set_flag(c, ccr::V, ((a ^ b) & (a ^ r16)) & 0x8000);
  set_flag(c, ccr::C, b > a);
  return r16;
}

u8 rd(Cpu& c, u16 ea) {
  return c.bus().read(ea);
}

// ---- 16-bit registers ------------------------------------------------------

enum class R16 { d, x, y, sp };
template <R16 r>
u16 get16(const Cpu& c) {
  if constexpr (r == R16::d) return c.regs.d();
  if constexpr (r == R16::x) return c.regs.x;
  if constexpr (r == R16::y) return c.regs.y;
  if constexpr (r == R16::sp) return c.regs.sp;
}
template <R16 r>
void set16(Cpu& c, u16 v) {
  if constexpr (r == R16::d) c.regs.set_d(v);
  if constexpr (r == R16::x) c.regs.x = v;
  if constexpr (r == R16::y) c.regs.y = v;
  if constexpr (r == R16::sp) c.regs.sp = v;
}

// ---- accumulator and memory operations ------------------------------------

template <R8 r>
void op_ld(Cpu& c, u16 ea) {
  nz8_v0(c, c.regs.*r = rd(c, ea));
}
template <R8 r>
void op_st(Cpu& c, u16 ea) {
  c.bus().write(ea, c.regs.*r);
  nz8_v0(c, c.regs.*r);
}
template <R8 r>
void op_add(Cpu& c, u16 ea) {
  c.regs.*r = add8(c, c.regs.*r, rd(c, ea), false);
}
template <R8 r>
void op_adc(Cpu& c, u16 ea) {
  c.regs.*r = add8(c, c.regs.*r, rd(c, ea), flag(c, ccr::C));
}
template <R8 r>
void op_sub(Cpu& c, u16 ea) {
  c.regs.*r = sub8(c, c.regs.*r, rd(c, ea), false);
}
template <R8 r>
void op_sbc(Cpu& c, u16 ea) {
  c.regs.*r = sub8(c, c.regs.*r, rd(c, ea), flag(c, ccr::C));
}
template <R8 r>
void op_cmp(Cpu& c, u16 ea) {
  sub8(c, c.regs.*r, rd(c, ea), false);
}
template <R8 r>
void op_and(Cpu& c, u16 ea) {
  nz8_v0(c, c.regs.*r &= rd(c, ea));
}
template <R8 r>
void op_bit(Cpu& c, u16 ea) {
  nz8_v0(c, c.regs.*r & rd(c, ea));
}
template <R8 r>
void op_eor(Cpu& c, u16 ea) {
  nz8_v0(c, c.regs.*r ^= rd(c, ea));
}
template <R8 r>
void op_ora(Cpu& c, u16 ea) {
  nz8_v0(c, c.regs.*r |= rd(c, ea));
}

template <R16 r>
void op_ld16(Cpu& c, u16 ea) {
  u16 v = c.read16(ea);
  set16<r>(c, v);
  nz16_v0(c, v);
}
template <R16 r>
void op_st16(Cpu& c, u16 ea) {
  u16 v = get16<r>(c);
  c.write16(ea, v);
  nz16_v0(c, v);
}
template <R16 r>
void op_cp16(Cpu& c, u16 ea) {
  sub16(c, get16<r>(c), c.read16(ea));
}
void op_addd(Cpu& c, u16 ea) {
  c.regs.set_d(add16(c, c.regs.d(), c.read16(ea)));
}
void op_subd(Cpu& c, u16 ea) {
  c.regs.set_d(sub16(c, c.regs.d(), c.read16(ea)));
}

// Read-modify-write operations on one byte, shared by A, B and memory.
using Unary = u8 (*)(Cpu&, u8);
u8 u_neg(Cpu& c, u8 v) {
  u8 r = static_cast<u8>(-v);
  nz8(c, r);
  set_flag(c, ccr::V, r == 0x80);
  set_flag(c, ccr::C, r != 0);
  return r;
}
u8 u_com(Cpu& c, u8 v) {
  u8 r = static_cast<u8>(~v);
  nz8_v0(c, r);
  set_flag(c, ccr::C, true);
  return r;
}
u8 shifted(Cpu& c, u8 r, bool carry) {
  nz8(c, r);
  set_flag(c, ccr::C, carry);
  set_flag(c, ccr::V, flag(c, ccr::N) != carry);
  return r;
}
u8 u_lsr(Cpu& c, u8 v) {
  return shifted(c, static_cast<u8>(v >> 1), v & 1);
}
u8 u_asr(Cpu& c, u8 v) {
  return shifted(c, static_cast<u8>((v >> 1) | (v & 0x80)), v & 1);
}
u8 u_ror(Cpu& c, u8 v) {
  return shifted(c, static_cast<u8>((v >> 1) | (flag(c, ccr::C) ? 0x80 : 0)), v & 1);
}
u8 u_asl(Cpu& c, u8 v) {
  return shifted(c, static_cast<u8>(v << 1), v & 0x80);
}
u8 u_rol(Cpu& c, u8 v) {
  return shifted(c, static_cast<u8>((v << 1) | (flag(c, ccr::C) ? 1 : 0)), v & 0x80);
}
u8 u_dec(Cpu& c, u8 v) {
  u8 r = static_cast<u8>(v - 1);
  nz8(c, r);
  set_flag(c, ccr::V, v == 0x80);
  return r;
}
u8 u_inc(Cpu& c, u8 v) {
  u8 r = static_cast<u8>(v + 1);
  nz8(c, r);
  set_flag(c, ccr::V, v == 0x7F);
  return r;
}
u8 u_tst(Cpu& c, u8 v) {
  nz8_v0(c, v);
  set_flag(c, ccr::C, false);
  return v;
}
u8 u_clr(Cpu& c, u8) {
  c.regs.ccr = static_cast<u8>((c.regs.ccr & ~(ccr::N | ccr::V | ccr::C)) | ccr::Z);
  return 0;
}

template <R8 r, Unary f>
void op_acc(Cpu& c, u16) {
  c.regs.*r = f(c, c.regs.*r);
}
template <Unary f>
void op_mem(Cpu& c, u16 ea) {
  c.bus().write(ea, f(c, rd(c, ea)));
}
void op_tst_mem(Cpu& c, u16 ea) {
  u_tst(c, rd(c, ea));
}
void op_clr_mem(Cpu& c, u16 ea) {
  c.bus().write(ea, u_clr(c, 0));
}

// ---- bit manipulation ------------------------------------------------------

void op_bset(Cpu& c, u16 ea) {
  u8 mask = c.fetch8();
  u8 r = rd(c, ea) | mask;
  c.bus().write(ea, r);
  nz8_v0(c, r);
}
void op_bclr(Cpu& c, u16 ea) {
  u8 mask = c.fetch8();
  u8 r = static_cast<u8>(rd(c, ea) & ~mask);
  c.bus().write(ea, r);
  nz8_v0(c, r);
}
void op_brset(Cpu& c, u16 ea) {
  u8 mask = c.fetch8();
  auto off = static_cast<std::int8_t>(c.fetch8());
  if ((~rd(c, ea) & mask) == 0) c.regs.pc = static_cast<u16>(c.regs.pc + off);
}
void op_brclr(Cpu& c, u16 ea) {
  u8 mask = c.fetch8();
  auto off = static_cast<std::int8_t>(c.fetch8());
  if ((rd(c, ea) & mask) == 0) c.regs.pc = static_cast<u16>(c.regs.pc + off);
}

// ---- branches, jumps, subroutines -----------------------------------------

using Condition = bool (*)(u8 ccr);
template <Condition cond>
void op_branch(Cpu& c, u16 ea) {
  auto off = static_cast<std::int8_t>(rd(c, ea));
  if (cond(c.regs.ccr)) c.regs.pc = static_cast<u16>(c.regs.pc + off);
}
constexpr bool b_c(u8 f) {
  return f & ccr::C;
}
constexpr bool b_z(u8 f) {
  return f & ccr::Z;
}
constexpr bool b_n(u8 f) {
  return f & ccr::N;
}
constexpr bool b_v(u8 f) {
  return f & ccr::V;
}
constexpr bool b_lt(u8 f) {
  return b_n(f) != b_v(f);
}
bool c_ra(u8) {
  return true;
}
bool c_rn(u8) {
  return false;
}
bool c_hi(u8 f) {
  return !b_c(f) && !b_z(f);
}
bool c_ls(u8 f) {
  return b_c(f) || b_z(f);
}
bool c_cc(u8 f) {
  return !b_c(f);
}
bool c_cs(u8 f) {
  return b_c(f);
}
bool c_ne(u8 f) {
  return !b_z(f);
}
bool c_eq(u8 f) {
  return b_z(f);
}
bool c_vc(u8 f) {
  return !b_v(f);
}
bool c_vs(u8 f) {
  return b_v(f);
}
bool c_pl(u8 f) {
  return !b_n(f);
}
bool c_mi(u8 f) {
  return b_n(f);
}
bool c_ge(u8 f) {
  return !b_lt(f);
}
bool c_lt(u8 f) {
  return b_lt(f);
}
bool c_gt(u8 f) {
  return !b_z(f) && !b_lt(f);
}
bool c_le(u8 f) {
  return b_z(f) || b_lt(f);
}

void op_jmp(Cpu& c, u16 ea) {
  c.regs.pc = ea;
}
void op_jsr(Cpu& c, u16 ea) {
  c.push16(c.regs.pc);
  c.regs.pc = ea;
}
void op_bsr(Cpu& c, u16 ea) {
  auto off = static_cast<std::int8_t>(rd(c, ea));
  c.push16(c.regs.pc);
  c.regs.pc = static_cast<u16>(c.regs.pc + off);
}
void op_rts(Cpu& c, u16) {
  c.regs.pc = c.pull16();
}
void op_rti(Cpu& c, u16) {
  c.unstack_all();
}
void op_swi(Cpu& c, u16) {
  c.stack_all();
  c.regs.ccr |= ccr::I;
  c.take_vector(vector::swi);
}
void op_wai(Cpu& c, u16) {
  c.stack_all();
  c.enter_wait();
}
void op_stop(Cpu& c, u16) {
  c.mark_stop();
  // With S set the STOP instruction is disabled and acts as a NOP.
  if (!flag(c, ccr::S)) c.enter_stop();
}
void op_test(Cpu& c, u16) {
  if (c.bus().special_mode()) {
    c.enter_test();
  } else {
    c.illegal(static_cast<u16>(c.regs.pc - 1), 0, 0x00);
  }
}
void op_nop(Cpu&, u16) {}

// ---- inherent register operations -----------------------------------------

void op_idiv(Cpu& c, u16) {
  u16 n = c.regs.d();
  u16 d = c.regs.x;
  set_flag(c, ccr::V, false);
  if (d == 0) {
    c.regs.x = 0xFFFF;  // the remainder in D is indeterminate; D is left alone
    set_flag(c, ccr::C, true);
    set_flag(c, ccr::Z, false);
    return;
  }
  c.regs.x = static_cast<u16>(n / d);
  c.regs.set_d(static_cast<u16>(n % d));
  set_flag(c, ccr::C, false);
  set_flag(c, ccr::Z, c.regs.x == 0);
}
void op_fdiv(Cpu& c, u16) {
  u16 n = c.regs.d();
  u16 d = c.regs.x;
  set_flag(c, ccr::C, d == 0);
  if (d <= n) {
    // The quotient would not be a fraction: overflow.
    c.regs.x = 0xFFFF;
    set_flag(c, ccr::V, true);
    set_flag(c, ccr::Z, false);
    return;
  }
  u32 num = u32{n} << 16;
  c.regs.x = static_cast<u16>(num / d);
  c.regs.set_d(static_cast<u16>(num % d));
  set_flag(c, ccr::V, false);
  set_flag(c, ccr::Z, c.regs.x == 0);
}
void op_mul(Cpu& c, u16) {
  c.regs.set_d(static_cast<u16>(c.regs.a * c.regs.b));
  set_flag(c, ccr::C, c.regs.b & 0x80);  // rounds the upper byte when taken alone
}
void op_daa(Cpu& c, u16) {
  u8 a = c.regs.a;
  u8 fix = 0;
  bool carry = flag(c, ccr::C);
  if (flag(c, ccr::H) || (a & 0x0F) > 9) fix |= 0x06;
  if (carry || a > 0x99) {
    fix |= 0x60;
    carry = true;
  }
  c.regs.a = static_cast<u8>(a + fix);
  nz8(c, c.regs.a);
  set_flag(c, ccr::C, carry);
}
void op_lsrd(Cpu& c, u16) {
  u16 d = c.regs.d();
  u16 r = static_cast<u16>(d >> 1);
  c.regs.set_d(r);
  nz16(c, r);
  set_flag(c, ccr::C, d & 1);
  set_flag(c, ccr::V, d & 1);  // N is 0, so V = N ^ C = C
}
void op_asld(Cpu& c, u16) {
  u16 d = c.regs.d();
  u16 r = static_cast<u16>(d << 1);
  c.regs.set_d(r);
  nz16(c, r);
  set_flag(c, ccr::C, d & 0x8000);
  set_flag(c, ccr::V, flag(c, ccr::N) != flag(c, ccr::C));
}
void op_tap(Cpu& c, u16) {
  // Software can clear X but never set it again.
  u8 keep_x = c.regs.ccr & ccr::X;
  c.regs.ccr = static_cast<u8>((c.regs.a & ~ccr::X) | (c.regs.a & keep_x));
}
void op_tpa(Cpu& c, u16) {
  c.regs.a = c.regs.ccr;
}
template <R16 r, int delta>
void op_step16(Cpu& c, u16) {
  u16 v = static_cast<u16>(get16<r>(c) + delta);
  set16<r>(c, v);
  if constexpr (r != R16::sp) set_flag(c, ccr::Z, v == 0);  // INS and DES leave the flags alone
}
template <u8 f, bool on>
void op_flag(Cpu& c, u16) {
  set_flag(c, f, on);
}
void op_sba(Cpu& c, u16) {
  c.regs.a = sub8(c, c.regs.a, c.regs.b, false);
}
void op_cba(Cpu& c, u16) {
  sub8(c, c.regs.a, c.regs.b, false);
}
void op_aba(Cpu& c, u16) {
  c.regs.a = add8(c, c.regs.a, c.regs.b, false);
}
void op_tab(Cpu& c, u16) {
  nz8_v0(c, c.regs.b = c.regs.a);
}
void op_tba(Cpu& c, u16) {
  nz8_v0(c, c.regs.a = c.regs.b);
}
template <R16 r>
void op_ts(Cpu& c, u16) {
  set16<r>(c, static_cast<u16>(c.regs.sp + 1));
}
template <R16 r>
void op_tXs(Cpu& c, u16) {
  c.regs.sp = static_cast<u16>(get16<r>(c) - 1);
}
template <R8 r>
void op_pul(Cpu& c, u16) {
  c.regs.*r = c.pull8();
}
template <R8 r>
void op_psh(Cpu& c, u16) {
  c.push8(c.regs.*r);
}
template <R16 r>
void op_pul16(Cpu& c, u16) {
  set16<r>(c, c.pull16());
}
template <R16 r>
void op_psh16(Cpu& c, u16) {
  c.push16(get16<r>(c));
}
template <R16 r>
void op_abI(Cpu& c, u16) {
  set16<r>(c, static_cast<u16>(get16<r>(c) + c.regs.b));
}
template <R16 r>
void op_xgd(Cpu& c, u16) {
  u16 d = c.regs.d();
  c.regs.set_d(get16<r>(c));
  set16<r>(c, d);
}

// ---- the table ---------------------------------------------------------------

constexpr R8 A = &Registers::a;
constexpr R8 B = &Registers::b;
using M = Mode;
constexpr Page P1 = Page::base, P2 = Page::p18, P3 = Page::p1a, P4 = Page::pcd;

// The accumulator and memory operations in every mode they exist in.
#define ORV_ACC8(name, op, base_a, base_b, c_imm, c_dir, c_ext, c_ix) \
  {name "A", M::imm8, P1, base_a, c_imm, op<A>},                      \
      {name "A", M::dir, P1, base_a + 0x10, c_dir, op<A>},            \
      {name "A", M::ind_x, P1, base_a + 0x20, c_ix, op<A>},           \
      {name "A", M::ind_y, P2, base_a + 0x20, c_ix + 1, op<A>},       \
      {name "A", M::ext, P1, base_a + 0x30, c_ext, op<A>},            \
      {name "B", M::imm8, P1, base_b, c_imm, op<B>},                  \
      {name "B", M::dir, P1, base_b + 0x10, c_dir, op<B>},            \
      {name "B", M::ind_x, P1, base_b + 0x20, c_ix, op<B>},           \
      {name "B", M::ind_y, P2, base_b + 0x20, c_ix + 1, op<B>}, {     \
    name "B", M::ext, P1, base_b + 0x30, c_ext, op<B>                 \
  }

// Store has no immediate form.
#define ORV_STORE8(name, op, base_a, base_b)               \
  {name "A", M::dir, P1, base_a + 0x10, 3, op<A>},         \
      {name "A", M::ind_x, P1, base_a + 0x20, 4, op<A>},   \
      {name "A", M::ind_y, P2, base_a + 0x20, 5, op<A>},   \
      {name "A", M::ext, P1, base_a + 0x30, 4, op<A>},     \
      {name "B", M::dir, P1, base_b + 0x10, 3, op<B>},     \
      {name "B", M::ind_x, P1, base_b + 0x20, 4, op<B>},   \
      {name "B", M::ind_y, P2, base_b + 0x20, 5, op<B>}, { \
    name "B", M::ext, P1, base_b + 0x30, 4, op<B>          \
  }

// Memory read-modify-write (indexed X/Y and extended) plus the A and B forms.
#define ORV_UNARY(name, fn, code)                            \
  {name "A", M::inh, P1, 0x40 + code, 2, op_acc<A, fn>},     \
      {name "B", M::inh, P1, 0x50 + code, 2, op_acc<B, fn>}, \
      {name, M::ind_x, P1, 0x60 + code, 6, op_mem<fn>},      \
      {name, M::ind_y, P2, 0x60 + code, 7, op_mem<fn>}, {    \
    name, M::ext, P1, 0x70 + code, 6, op_mem<fn>             \
  }

const OpcodeRow kRows[] = {
    // clang-format off
    // mnemonic  mode       page opcode cycles operation
    {"ABA",   M::inh,   P1, 0x1B, 2, op_aba},
    {"ABX",   M::inh,   P1, 0x3A, 3, op_abI<R16::x>},
    {"ABY",   M::inh,   P2, 0x3A, 4, op_abI<R16::y>},
    ORV_ACC8("ADC", op_adc, 0x89, 0xC9, 2, 3, 4, 4),
    ORV_ACC8("ADD", op_add, 0x8B, 0xCB, 2, 3, 4, 4),
    {"ADDD",  M::imm16, P1, 0xC3, 4, op_addd},
    {"ADDD",  M::dir,   P1, 0xD3, 5, op_addd},
    {"ADDD",  M::ind_x, P1, 0xE3, 6, op_addd},
    {"ADDD",  M::ind_y, P2, 0xE3, 7, op_addd},
    {"ADDD",  M::ext,   P1, 0xF3, 6, op_addd},
    ORV_ACC8("AND", op_and, 0x84, 0xC4, 2, 3, 4, 4),
    ORV_UNARY("ASL", u_asl, 0x08),
    {"ASLD",  M::inh,   P1, 0x05, 3, op_asld},
    ORV_UNARY("ASR", u_asr, 0x07),
    {"BCC",   M::rel,   P1, 0x24, 3, op_branch<c_cc>},
    {"BCLR",  M::dir,   P1, 0x15, 6, op_bclr},
    {"BCLR",  M::ind_x, P1, 0x1D, 7, op_bclr},
    {"BCLR",  M::ind_y, P2, 0x1D, 8, op_bclr},
    {"BCS",   M::rel,   P1, 0x25, 3, op_branch<c_cs>},
    {"BEQ",   M::rel,   P1, 0x27, 3, op_branch<c_eq>},
    {"BGE",   M::rel,   P1, 0x2C, 3, op_branch<c_ge>},
    {"BGT",   M::rel,   P1, 0x2E, 3, op_branch<c_gt>},
    {"BHI",   M::rel,   P1, 0x22, 3, op_branch<c_hi>},
    ORV_ACC8("BIT", op_bit, 0x85, 0xC5, 2, 3, 4, 4),
    {"BLE",   M::rel,   P1, 0x2F, 3, op_branch<c_le>},
    {"BLS",   M::rel,   P1, 0x23, 3, op_branch<c_ls>},
    {"BLT",   M::rel,   P1, 0x2D, 3, op_branch<c_lt>},
    {"BMI",   M::rel,   P1, 0x2B, 3, op_branch<c_mi>},
    {"BNE",   M::rel,   P1, 0x26, 3, op_branch<c_ne>},
    {"BPL",   M::rel,   P1, 0x2A, 3, op_branch<c_pl>},
    {"BRA",   M::rel,   P1, 0x20, 3, op_branch<c_ra>},
    {"BRCLR", M::dir,   P1, 0x13, 6, op_brclr},
    {"BRCLR", M::ind_x, P1, 0x1F, 7, op_brclr},
    {"BRCLR", M::ind_y, P2, 0x1F, 8, op_brclr},
    {"BRN",   M::rel,   P1, 0x21, 3, op_branch<c_rn>},
    {"BRSET", M::dir,   P1, 0x12, 6, op_brset},
    {"BRSET", M::ind_x, P1, 0x1E, 7, op_brset},
    {"BRSET", M::ind_y, P2, 0x1E, 8, op_brset},
    {"BSET",  M::dir,   P1, 0x14, 6, op_bset},
    {"BSET",  M::ind_x, P1, 0x1C, 7, op_bset},
    {"BSET",  M::ind_y, P2, 0x1C, 8, op_bset},
    {"BSR",   M::rel,   P1, 0x8D, 6, op_bsr},
    {"BVC",   M::rel,   P1, 0x28, 3, op_branch<c_vc>},
    {"BVS",   M::rel,   P1, 0x29, 3, op_branch<c_vs>},
    {"CBA",   M::inh,   P1, 0x11, 2, op_cba},
    {"CLC",   M::inh,   P1, 0x0C, 2, op_flag<ccr::C, false>},
    {"CLI",   M::inh,   P1, 0x0E, 2, op_flag<ccr::I, false>},
    {"CLRA",  M::inh,   P1, 0x4F, 2, op_acc<A, u_clr>},
    {"CLRB",  M::inh,   P1, 0x5F, 2, op_acc<B, u_clr>},
    {"CLR",   M::ind_x, P1, 0x6F, 6, op_clr_mem},
    {"CLR",   M::ind_y, P2, 0x6F, 7, op_clr_mem},
    {"CLR",   M::ext,   P1, 0x7F, 6, op_clr_mem},
    {"CLV",   M::inh,   P1, 0x0A, 2, op_flag<ccr::V, false>},
    ORV_ACC8("CMP", op_cmp, 0x81, 0xC1, 2, 3, 4, 4),
    ORV_UNARY("COM", u_com, 0x03),
    {"CPD",   M::imm16, P3, 0x83, 5, op_cp16<R16::d>},
    {"CPD",   M::dir,   P3, 0x93, 6, op_cp16<R16::d>},
    {"CPD",   M::ind_x, P3, 0xA3, 7, op_cp16<R16::d>},
    {"CPD",   M::ind_y, P4, 0xA3, 7, op_cp16<R16::d>},
    {"CPD",   M::ext,   P3, 0xB3, 7, op_cp16<R16::d>},
    {"CPX",   M::imm16, P1, 0x8C, 4, op_cp16<R16::x>},
    {"CPX",   M::dir,   P1, 0x9C, 5, op_cp16<R16::x>},
    {"CPX",   M::ind_x, P1, 0xAC, 6, op_cp16<R16::x>},
    {"CPX",   M::ind_y, P4, 0xAC, 7, op_cp16<R16::x>},
    {"CPX",   M::ext,   P1, 0xBC, 6, op_cp16<R16::x>},
    {"CPY",   M::imm16, P2, 0x8C, 5, op_cp16<R16::y>},
    {"CPY",   M::dir,   P2, 0x9C, 6, op_cp16<R16::y>},
    {"CPY",   M::ind_x, P3, 0xAC, 7, op_cp16<R16::y>},
    {"CPY",   M::ind_y, P2, 0xAC, 7, op_cp16<R16::y>},
    {"CPY",   M::ext,   P2, 0xBC, 7, op_cp16<R16::y>},
    {"DAA",   M::inh,   P1, 0x19, 2, op_daa},
    ORV_UNARY("DEC", u_dec, 0x0A),
    {"DES",   M::inh,   P1, 0x34, 3, op_step16<R16::sp, -1>},
    {"DEX",   M::inh,   P1, 0x09, 3, op_step16<R16::x, -1>},
    {"DEY",   M::inh,   P2, 0x09, 4, op_step16<R16::y, -1>},
    ORV_ACC8("EOR", op_eor, 0x88, 0xC8, 2, 3, 4, 4),
    {"FDIV",  M::inh,   P1, 0x03, 41, op_fdiv},
    {"IDIV",  M::inh,   P1, 0x02, 41, op_idiv},
    ORV_UNARY("INC", u_inc, 0x0C),
    {"INS",   M::inh,   P1, 0x31, 3, op_step16<R16::sp, 1>},
    {"INX",   M::inh,   P1, 0x08, 3, op_step16<R16::x, 1>},
    {"INY",   M::inh,   P2, 0x08, 4, op_step16<R16::y, 1>},
    {"JMP",   M::ind_x, P1, 0x6E, 3, op_jmp},
    {"JMP",   M::ind_y, P2, 0x6E, 4, op_jmp},
    {"JMP",   M::ext,   P1, 0x7E, 3, op_jmp},
    {"JSR",   M::dir,   P1, 0x9D, 5, op_jsr},
    {"JSR",   M::ind_x, P1, 0xAD, 6, op_jsr},
    {"JSR",   M::ind_y, P2, 0xAD, 7, op_jsr},
    {"JSR",   M::ext,   P1, 0xBD, 6, op_jsr},
    ORV_ACC8("LDA", op_ld, 0x86, 0xC6, 2, 3, 4, 4),
    {"LDD",   M::imm16, P1, 0xCC, 3, op_ld16<R16::d>},
    {"LDD",   M::dir,   P1, 0xDC, 4, op_ld16<R16::d>},
    {"LDD",   M::ind_x, P1, 0xEC, 5, op_ld16<R16::d>},
    {"LDD",   M::ind_y, P2, 0xEC, 6, op_ld16<R16::d>},
    {"LDD",   M::ext,   P1, 0xFC, 5, op_ld16<R16::d>},
    {"LDS",   M::imm16, P1, 0x8E, 3, op_ld16<R16::sp>},
    {"LDS",   M::dir,   P1, 0x9E, 4, op_ld16<R16::sp>},
    {"LDS",   M::ind_x, P1, 0xAE, 5, op_ld16<R16::sp>},
    {"LDS",   M::ind_y, P2, 0xAE, 6, op_ld16<R16::sp>},
    {"LDS",   M::ext,   P1, 0xBE, 5, op_ld16<R16::sp>},
    {"LDX",   M::imm16, P1, 0xCE, 3, op_ld16<R16::x>},
    {"LDX",   M::dir,   P1, 0xDE, 4, op_ld16<R16::x>},
    {"LDX",   M::ind_x, P1, 0xEE, 5, op_ld16<R16::x>},
    {"LDX",   M::ind_y, P4, 0xEE, 6, op_ld16<R16::x>},
    {"LDX",   M::ext,   P1, 0xFE, 5, op_ld16<R16::x>},
    {"LDY",   M::imm16, P2, 0xCE, 4, op_ld16<R16::y>},
    {"LDY",   M::dir,   P2, 0xDE, 5, op_ld16<R16::y>},
    {"LDY",   M::ind_x, P3, 0xEE, 6, op_ld16<R16::y>},
    {"LDY",   M::ind_y, P2, 0xEE, 6, op_ld16<R16::y>},
    {"LDY",   M::ext,   P2, 0xFE, 6, op_ld16<R16::y>},
    ORV_UNARY("LSR", u_lsr, 0x04),
    {"LSRD",  M::inh,   P1, 0x04, 3, op_lsrd},
    {"MUL",   M::inh,   P1, 0x3D, 10, op_mul},
    ORV_UNARY("NEG", u_neg, 0x00),
    {"NOP",   M::inh,   P1, 0x01, 2, op_nop},
    ORV_ACC8("ORA", op_ora, 0x8A, 0xCA, 2, 3, 4, 4),
    {"PSHA",  M::inh,   P1, 0x36, 3, op_psh<A>},
    {"PSHB",  M::inh,   P1, 0x37, 3, op_psh<B>},
    {"PSHX",  M::inh,   P1, 0x3C, 4, op_psh16<R16::x>},
    {"PSHY",  M::inh,   P2, 0x3C, 5, op_psh16<R16::y>},
    {"PULA",  M::inh,   P1, 0x32, 4, op_pul<A>},
    {"PULB",  M::inh,   P1, 0x33, 4, op_pul<B>},
    {"PULX",  M::inh,   P1, 0x38, 5, op_pul16<R16::x>},
    {"PULY",  M::inh,   P2, 0x38, 6, op_pul16<R16::y>},
    ORV_UNARY("ROL", u_rol, 0x09),
    ORV_UNARY("ROR", u_ror, 0x06),
    {"RTI",   M::inh,   P1, 0x3B, 12, op_rti},
    {"RTS",   M::inh,   P1, 0x39, 5, op_rts},
    {"SBA",   M::inh,   P1, 0x10, 2, op_sba},
    ORV_ACC8("SBC", op_sbc, 0x82, 0xC2, 2, 3, 4, 4),
    {"SEC",   M::inh,   P1, 0x0D, 2, op_flag<ccr::C, true>},
    {"SEI",   M::inh,   P1, 0x0F, 2, op_flag<ccr::I, true>},
    {"SEV",   M::inh,   P1, 0x0B, 2, op_flag<ccr::V, true>},
    ORV_STORE8("STA", op_st, 0x87, 0xC7),
    {"STD",   M::dir,   P1, 0xDD, 4, op_st16<R16::d>},
    {"STD",   M::ind_x, P1, 0xED, 5, op_st16<R16::d>},
    {"STD",   M::ind_y, P2, 0xED, 6, op_st16<R16::d>},
    {"STD",   M::ext,   P1, 0xFD, 5, op_st16<R16::d>},
    {"STOP",  M::inh,   P1, 0xCF, 2, op_stop},
    {"STS",   M::dir,   P1, 0x9F, 4, op_st16<R16::sp>},
    {"STS",   M::ind_x, P1, 0xAF, 5, op_st16<R16::sp>},
    {"STS",   M::ind_y, P2, 0xAF, 6, op_st16<R16::sp>},
    {"STS",   M::ext,   P1, 0xBF, 5, op_st16<R16::sp>},
    {"STX",   M::dir,   P1, 0xDF, 4, op_st16<R16::x>},
    {"STX",   M::ind_x, P1, 0xEF, 5, op_st16<R16::x>},
    {"STX",   M::ind_y, P4, 0xEF, 6, op_st16<R16::x>},
    {"STX",   M::ext,   P1, 0xFF, 5, op_st16<R16::x>},
    {"STY",   M::dir,   P2, 0xDF, 5, op_st16<R16::y>},
    {"STY",   M::ind_x, P3, 0xEF, 6, op_st16<R16::y>},
    {"STY",   M::ind_y, P2, 0xEF, 6, op_st16<R16::y>},
    {"STY",   M::ext,   P2, 0xFF, 6, op_st16<R16::y>},
    ORV_ACC8("SUB", op_sub, 0x80, 0xC0, 2, 3, 4, 4),
    {"SUBD",  M::imm16, P1, 0x83, 4, op_subd},
    {"SUBD",  M::dir,   P1, 0x93, 5, op_subd},
    {"SUBD",  M::ind_x, P1, 0xA3, 6, op_subd},
    {"SUBD",  M::ind_y, P2, 0xA3, 7, op_subd},
    {"SUBD",  M::ext,   P1, 0xB3, 6, op_subd},
    {"SWI",   M::inh,   P1, 0x3F, 14, op_swi},
    {"TAB",   M::inh,   P1, 0x16, 2, op_tab},
    {"TAP",   M::inh,   P1, 0x06, 2, op_tap},
    {"TBA",   M::inh,   P1, 0x17, 2, op_tba},
    // TEST runs forever (the address bus counts up); the count is its first pass.
    {"TEST",  M::inh,   P1, 0x00, 1, op_test},
    {"TPA",   M::inh,   P1, 0x07, 2, op_tpa},
    {"TSTA",  M::inh,   P1, 0x4D, 2, op_acc<A, u_tst>},
    {"TSTB",  M::inh,   P1, 0x5D, 2, op_acc<B, u_tst>},
    {"TST",   M::ind_x, P1, 0x6D, 6, op_tst_mem},
    {"TST",   M::ind_y, P2, 0x6D, 7, op_tst_mem},
    {"TST",   M::ext,   P1, 0x7D, 6, op_tst_mem},
    {"TSX",   M::inh,   P1, 0x30, 3, op_ts<R16::x>},
    {"TSY",   M::inh,   P2, 0x30, 4, op_ts<R16::y>},
    {"TXS",   M::inh,   P1, 0x35, 3, op_tXs<R16::x>},
    {"TYS",   M::inh,   P2, 0x35, 4, op_tXs<R16::y>},
    {"WAI",   M::inh,   P1, 0x3E, 14, op_wai},
    {"XGDX",  M::inh,   P1, 0x8F, 3, op_xgd<R16::x>},
    {"XGDY",  M::inh,   P2, 0x8F, 4, op_xgd<R16::y>},
    // clang-format on
};

#undef ORV_ACC8
#undef ORV_STORE8
#undef ORV_UNARY

struct Tables {
  std::array<std::array<Dispatch, 256>, 4> pages{};
  std::array<std::array<const OpcodeRow*, 256>, 4> rows{};
  Tables() {
    for (const OpcodeRow& row : kRows) {
      pages[static_cast<int>(row.page)][row.opcode] = Dispatch{row.op, row.mode, row.cycles};
      rows[static_cast<int>(row.page)][row.opcode] = &row;
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

std::span<const OpcodeRow> opcode_rows() {
  return kRows;
}

const std::array<Dispatch, 256>& dispatch_table(Page page) {
  return tables().pages[static_cast<int>(page)];
}

const OpcodeRow* find_row(Page page, std::uint8_t opcode) {
  return tables().rows[static_cast<int>(page)][opcode];
}

unsigned operand_bytes(const OpcodeRow& row) {
  unsigned bytes = 0;
  switch (row.mode) {
    case Mode::inh:
      break;
    case Mode::imm8:
    case Mode::dir:
    case Mode::ind_x:
    case Mode::ind_y:
    case Mode::rel:
      bytes = 1;
      break;
    case Mode::imm16:
    case Mode::ext:
      bytes = 2;
      break;
  }
  if (row.op == op_bset || row.op == op_bclr) bytes += 1;
  if (row.op == op_brset || row.op == op_brclr) bytes += 2;
  return bytes;
}

}  // namespace orv::sim::hc11
