#!/usr/bin/python3
"""Derives the closed-form base regressors of the arm types and writes them as C++.

For every arm the script runs Newton-Euler symbolically on its link frames,
obtains the torque column of each standard inertial parameter (XX, XY, XZ, YY,
YZ, ZZ, MX, MY, MZ, M of every link), and combines these columns into the
base-parameter columns listed in ARMS below. Every intermediate value is
interned once (hash-consing), so common subexpressions are shared across all
elements by construction, and dead values are dropped before printing.

Output, per arm: <core>_generated.h with one inline template that writes the
whole regressor through a column layout (with or without friction columns),
and one translation unit per public function (the instantiations are large, so
they are kept apart to bound compile time and memory). A header composes base
parameters from standard parameters (base_parameters_generated.h, which the arm
descriptions of ../arm_descriptions.h call for the simulated controller and the
model tests).

Usage: generate_regressors.py [--out-dir DIR] [--arm NAME ...]
Run with Debian's /usr/bin/python3 (python3-sympy).
"""
import argparse
import os
import sys

import sympy as sp
from sympy.printing.c import C99CodePrinter
from sympy.printing.precedence import precedence

HERE = os.path.dirname(os.path.abspath(__file__))

PARAM_NAMES = ['XX', 'XY', 'XZ', 'YY', 'YZ', 'ZZ', 'MX', 'MY', 'MZ', 'M']
HALF_PI = sp.pi / 2

# ---------------------------------------------------------------------------
# Arm descriptions
#
# links: per joint (alpha, a, theta, d) with alpha and theta in multiples of
# pi/2 given as sympy numbers, a and d as length names or 0.
# convention: 'modified' frame j = frame j-1 RotX(alpha) TransX(a) RotZ(theta+q) TransZ(d)
#             'standard' frame j = frame j-1 RotZ(theta+q) TransZ(d) TransX(a) RotX(alpha)
# base: the inertial base parameters in no-friction column order; each entry is
# (composition, carrier) with carrier None when the composition holds one
# standard parameter that occurs in no other column.
# ---------------------------------------------------------------------------

def _velmo7_general():
    return [
        'ZZ1 + YY2', 'MX1', 'MY1 + MZ2',
        'XX2 - YY2 + YY3 + 2*L3*MZ3 + L3**2*MR3', 'XZ2', '-XY2', 'ZZ2 + YY3 + 2*L3*MZ3 + L3**2*MR3',
        '-YZ2', 'MX2', '-MY2 + MZ3 + L3*MR3',
        'XX3 - YY3 + YY4', '-XZ3', 'XY3', 'ZZ3 + YY4', '-YZ3', 'MX3', 'MY3 + MZ4',
        'XX4 - YY4 + YY5 + 2*L5*MZ5 + L5**2*MR5', 'XZ4', '-XY4', 'ZZ4 + YY5 + 2*L5*MZ5 + L5**2*MR5',
        '-YZ4', 'MX4', '-MY4 + MZ5 + L5*MR5',
        'XX5 - YY5 + YY6', '-XZ5', 'XY5', 'ZZ5 + YY6', '-YZ5', 'MX5', 'MY5 + MZ6',
        'XX6 - YY6 + YY7 + 2*L7*MZ7 + L7**2*M7', 'XZ6', '-XY6', 'ZZ6 + YY7 + 2*L7*MZ7 + L7**2*M7',
        '-YZ6', 'MX6', '-MY6 + MZ7 + L7*M7',
        'XX7 - YY7', 'XY7', 'XZ7', 'YZ7', 'ZZ7', 'MX7', 'MY7',
    ]


def _velmo6():
    return [
        'ZZ1 + YY2 + YY3 - 2*A*MX2 - A**2*MR3', 'XX2 - YY2 + 2*A*MX2 + A**2*MR3', 'XY2 + A*MY2',
        'XZ2 - A*MZ3', 'YZ2', 'ZZ2 - 2*A*MX2 - A**2*MR3', ('MX2 + A*MR3', 'MX2'), ('MY2', 'MY2'),
        'XX3 - YY3 + YY4 + 2*B*MZ4 + B**2*MR4', 'XZ3', '-XY3', 'ZZ3 + YY4 + 2*B*MZ4 + B**2*MR4',
        '-YZ3', 'MX3', '-MY3 + MZ4 + B*MR4',
        'XX4 - YY4 + YY5', '-XZ4', 'XY4', 'ZZ4 + YY5', '-YZ4', 'MX4', 'MY4 + MZ5',
        'XX5 - YY5 + YY6 + 2*C*MZ6 + C**2*M6', 'XZ5', '-XY5', 'ZZ5 + YY6 + 2*C*MZ6 + C**2*M6',
        '-YZ5', 'MX5', '-MY5 + MZ6 + C*M6',
        'XX6 - YY6', 'XY6', 'XZ6', 'YZ6', 'ZZ6', 'MX6', 'MY6',
    ]


def _serial6():
    return [
        ('YY1 + 2*a1*MX1 + a1**2*M1 + YY2 + (a1**2 - a2**2)*M2 + ZZ3 + (a1**2 - a2**2 - a3**2)*SM3', 'YY1'),
        ('XX2 - YY2 + a2**2*SM2', 'XX2'), ('XY2', 'XY2'), ('XZ2 - a2*MZ2 + a2*MY3', 'XZ2'), ('YZ2', 'YZ2'),
        ('ZZ2 - a2**2*SM2', 'ZZ2'), ('MX2 + a2*SM2', 'MX2'), ('MY2', 'MY2'),
        ('XX3 - ZZ3 + ZZ4 + 2*d4*MY4 + a3**2*M3 + (a3**2 + d4**2)*SM4', 'XX3'), ('XY3 - a3*MY3', 'XY3'),
        ('XZ3', 'XZ3'), ('YY3 + ZZ4 + 2*d4*MY4 - a3**2*M3 + (d4**2 - a3**2)*SM4', 'YY3'), ('YZ3', 'YZ3'),
        ('MX3 + a3*SM3', 'MX3'), ('MZ3 + MY4 + d4*SM4', 'MZ3'),
        ('XX4 - ZZ4 + ZZ5', 'XX4'), ('XY4', 'XY4'), ('XZ4', 'XZ4'), ('YY4 + ZZ5', 'YY4'), ('YZ4', 'YZ4'),
        ('MX4', 'MX4'), ('MZ4 - MY5', 'MZ4'),
        ('XX5 - ZZ5 + YY6 + 2*d6*MZ6 + d6**2*M6', 'XX5'), ('XY5', 'XY5'), ('XZ5', 'XZ5'),
        ('YY5 + YY6 + 2*d6*MZ6 + d6**2*M6', 'YY5'), ('YZ5', 'YZ5'), ('MX5', 'MX5'), ('MZ5 + MZ6 + d6*M6', 'MZ5'),
        ('XX6 - YY6', 'XX6'), ('XY6', 'XY6'), ('XZ6', 'XZ6'), ('YZ6', 'YZ6'), ('ZZ6', 'ZZ6'),
        ('MX6', 'MX6'), ('MY6', 'MY6'),
    ]


def _ur6():
    return [
        ('YY1 + YY2 + YY3 + ZZ4 - 2*d4*MY4 - a2**2*M2 - (a2**2 + a3**2)*M3 + (d4**2 - a2**2 - a3**2)*SM4', 'YY1'),
        ('XX2 - YY2 + a2**2*SM2', 'XX2'), ('XY2', 'XY2'),
        ('XZ2 - a2*MZ2 - a2*MZ3 + a2*MY4 - a2*d4*SM4', 'XZ2'), ('YZ2', 'YZ2'),
        ('ZZ2 - a2**2*SM2', 'ZZ2'), ('MX2 + a2*SM2', 'MX2'), ('MY2', 'MY2'),
        ('XX3 - YY3 + a3**2*SM3', 'XX3'), ('XY3', 'XY3'), ('XZ3 - a3*MZ3 + a3*MY4 - a3*d4*SM4', 'XZ3'),
        ('YZ3', 'YZ3'), ('ZZ3 - a3**2*SM3', 'ZZ3'), ('MX3 + a3*SM3', 'MX3'), ('MY3', 'MY3'),
        ('XX4 - ZZ4 + ZZ5 + 2*d5*MY5 + d5**2*SM5', 'XX4'), ('XY4', 'XY4'), ('XZ4', 'XZ4'),
        ('YY4 + ZZ5 + 2*d5*MY5 + d5**2*SM5', 'YY4'), ('YZ4', 'YZ4'), ('MX4', 'MX4'),
        ('MZ4 + MY5 + d5*SM5', 'MZ4'),
        ('XX5 - ZZ5 + YY6 + 2*d6*MZ6 + d6**2*M6', 'XX5'), ('XY5', 'XY5'), ('XZ5', 'XZ5'),
        ('YY5 + YY6 + 2*d6*MZ6 + d6**2*M6', 'YY5'), ('YZ5', 'YZ5'), ('MX5', 'MX5'), ('MZ5 + MZ6 + d6*M6', 'MZ5'),
        ('XX6 - YY6', 'XX6'), ('XY6', 'XY6'), ('XZ6', 'XZ6'), ('YZ6', 'YZ6'), ('ZZ6', 'ZZ6'),
        ('MX6', 'MX6'), ('MY6', 'MY6'),
    ]


def _kv_general():
    return [
        ('YY1 + YY2 + ZZ3 - 2*d2*MZ2 + 2*d2*MY3 + (d2**2 - a2**2)*SM2', 'YY1'), ('MX1', 'MX1'),
        ('MZ1 - MZ2 + MY3 + d2*SM2', 'MZ1'),
        ('XX2 - YY2 + a2**2*SM2', 'XX2'), ('XY2', 'XY2'), ('XZ2 - a2*MZ2 + a2*MY3', 'XZ2'), ('YZ2', 'YZ2'),
        ('ZZ2 - a2**2*SM2', 'ZZ2'), ('MX2 + a2*SM2', 'MX2'), ('MY2', 'MY2'),
        ('XX3 - ZZ3 + ZZ4 + 2*d4*MY4 + d4**2*SM4', 'XX3'), ('XY3', 'XY3'), ('XZ3', 'XZ3'),
        ('YY3 + ZZ4 + 2*d4*MY4 + d4**2*SM4', 'YY3'), ('YZ3', 'YZ3'), ('MX3', 'MX3'), ('MZ3 + MY4 + d4*SM4', 'MZ3'),
        ('XX4 - ZZ4 + ZZ5 - 2*d5*MY5 + d5**2*SM5', 'XX4'), ('XY4', 'XY4'), ('XZ4', 'XZ4'),
        ('YY4 + ZZ5 - 2*d5*MY5 + d5**2*SM5', 'YY4'), ('YZ4', 'YZ4'), ('MX4', 'MX4'), ('MZ4 - MY5 + d5*SM5', 'MZ4'),
        ('XX5 - ZZ5 + YY6 + 2*d6*MZ6 + d6**2*M6', 'XX5'), ('XY5', 'XY5'), ('XZ5', 'XZ5'),
        ('YY5 + YY6 + 2*d6*MZ6 + d6**2*M6', 'YY5'), ('YZ5', 'YZ5'), ('MX5', 'MX5'), ('MZ5 + MZ6 + d6*M6', 'MZ5'),
        ('XX6 - YY6', 'XX6'), ('XY6', 'XY6'), ('XZ6', 'XZ6'), ('YZ6', 'YZ6'), ('ZZ6', 'ZZ6'),
        ('MX6', 'MX6'), ('MY6', 'MY6'),
    ]


def _drop(table, indices):
    return [entry for k, entry in enumerate(table) if k not in indices]


Q = sp.Rational
ARMS = {
    # name: convention, links, length names, general gravity, base table, link-1 columns
    'velmo7': dict(
        convention='modified', lengths=['L3', 'L5', 'L7'], general=False,
        links=[(0, 0, 0, 0), (-1, 0, 0, 0), (1, 0, 0, 'L3'), (-1, 0, 0, 0), (1, 0, 0, 'L5'),
               (-1, 0, 0, 0), (1, 0, 0, 'L7')],
        base=_drop(_velmo7_general(), {1, 2}), link1=1),
    'velmo7_general': dict(
        convention='modified', lengths=['L3', 'L5', 'L7'], general=True,
        links=[(0, 0, 0, 0), (-1, 0, 0, 0), (1, 0, 0, 'L3'), (-1, 0, 0, 0), (1, 0, 0, 'L5'),
               (-1, 0, 0, 0), (1, 0, 0, 'L7')],
        base=_velmo7_general(), link1=3),
    'velmo6': dict(
        convention='modified', lengths=['A', 'B', 'C'], general=False,
        links=[(0, 0, 0, 0), (-1, 0, -1, 0), (0, 'A', 1, 0), (1, 0, 0, 'B'), (-1, 0, 0, 0), (1, 0, 0, 'C')],
        base=_velmo6(), link1=1),
    'serial6': dict(
        convention='standard', lengths=['a1', 'a2', 'a3', 'd4', 'd6'], general=False,
        links=[(-1, 'a1', 0, 0), (0, 'a2', -1, 0), (-1, 'a3', 0, 0), (1, 0, 0, 'd4'), (-1, 0, 0, 0),
               (0, 0, 0, 'd6')],
        base=_serial6(), link1=1),
    'ur6': dict(
        convention='standard', lengths=['a2', 'a3', 'd4', 'd5', 'd6'], general=False,
        links=[(1, 0, 0, 0), (0, 'a2', 1, 0), (0, 'a3', 0, 0), (-1, 0, -1, 'd4'), (1, 0, 0, 'd5'),
               (0, 0, 0, 'd6')],
        base=_ur6(), link1=1),
    'kv': dict(
        convention='standard', lengths=['a2', 'd2', 'd4', 'd5', 'd6'], general=False,
        links=[(-1, 0, 0, 0), (2, 'a2', -1, 'd2'), (-1, 0, -1, 0), (1, 0, 0, 'd4'), (-1, 0, 0, 'd5'),
               (0, 0, 0, 'd6')],
        base=_drop(_kv_general(), {1, 2}), link1=1),
    'kv_general': dict(
        convention='standard', lengths=['a2', 'd2', 'd4', 'd5', 'd6'], general=True,
        links=[(-1, 0, 0, 0), (2, 'a2', -1, 'd2'), (-1, 0, -1, 0), (1, 0, 0, 'd4'), (-1, 0, 0, 'd5'),
               (0, 0, 0, 'd6')],
        base=_kv_general(), link1=3),
}

# Public functions: (name, core, friction, sign, gravity arguments, length arguments)
#   sign: 'deadband', the one Coulomb sign of the library (regressor_layout.h
#   says why), or None for a function without friction columns
#   gravity: 'z' (a double argument), 'vector' (KDL::Vector), or a constant z value
#   lengths: expressions in kin[] or constants, in the order of the core's lengths
KIN_VELMO7 = ['kin[9]', 'kin[11]', 'kin[13]']
KIN_VELMO6 = ['kin[1]', 'kin[9]', 'kin[11]']
KIN_SERIAL = ['kin[0]', 'kin[1]', 'kin[2]', 'kin[9]', 'kin[11]']
KIN_UR = ['kin[1]', 'kin[2]', 'kin[9]', 'kin[10]', 'kin[11]']
KIN_KV = ['kin[1]', 'kin[7]', 'kin[9]', 'kin[10]', 'kin[11]']
KV_NEW = ['0.76', '0.0', '0.54', '0.14', '0.1']
FUNCTIONS = [
    ('base_regressor_velmo_7', 'velmo7', True, 'deadband', 'z', KIN_VELMO7),
    ('base_regressor_velmo_7_nf', 'velmo7', False, None, 'z', KIN_VELMO7),
    ('base_regressor_velmo_7_general_wf', 'velmo7_general', True, 'deadband', 'vector', KIN_VELMO7),
    ('base_regressor_velmo_7_general_nf', 'velmo7_general', False, None, 'vector', KIN_VELMO7),
    ('base_regressor_velmo_6', 'velmo6', True, 'deadband', 'z', KIN_VELMO6),
    ('base_regressor_velmo_6_nf', 'velmo6', False, None, 'z', KIN_VELMO6),
    ('base_regressor', 'serial6', True, 'deadband', '-9.81', KIN_SERIAL),
    ('base_regressor_suspended', 'serial6', True, 'deadband', '9.81', KIN_SERIAL),
    ('base_regressor_ur', 'ur6', True, 'deadband', '-9.81', KIN_UR),
    ('base_regressor_ur_suspended', 'ur6', True, 'deadband', '9.81', KIN_UR),
    ('base_regressor_kv', 'kv', True, 'deadband', 'z', KIN_KV),
    ('base_regressor_kv_nf', 'kv', False, None, 'z', KIN_KV),
    ('base_regressor_kv_new', 'kv', True, 'deadband', 'z', KV_NEW),
    ('base_regressor_kv_new_nf', 'kv', False, None, 'z', KV_NEW),
    ('base_regressor_kv_general', 'kv_general', True, 'deadband', 'vector', KIN_KV),
    ('base_regressor_kv_general_nf', 'kv_general', False, None, 'vector', KIN_KV),
    ('base_regressor_kv_new_general', 'kv_general', True, 'deadband', 'vector', KV_NEW),
    ('base_regressor_kv_new_general_nf', 'kv_general', False, None, 'vector', KV_NEW),
]


# ---------------------------------------------------------------------------
# Interning of intermediate values
# ---------------------------------------------------------------------------

class Values:
    def __init__(self):
        self.defs = []          # (symbol, expression) in creation order
        self.by_expr = {}

    def __call__(self, e):
        e = sp.sympify(e)
        if e.is_Number or e.is_Symbol:
            return e
        if (-e).is_Symbol:
            return e
        hit = self.by_expr.get(e)
        if hit is not None:
            return hit
        hit = self.by_expr.get(-e)
        if hit is not None:
            return -hit
        s = sp.Symbol('t%d' % len(self.defs))
        self.by_expr[e] = s
        self.defs.append((s, e))
        return s

    def vec(self, v):
        return [self(x) for x in v]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def add(a, b):
    return [x + y for x, y in zip(a, b)]


def matvec(m, v):
    return [sum(m[r][c] * v[c] for c in range(3)) for r in range(3)]


def transpose(m):
    return [[m[c][r] for c in range(3)] for r in range(3)]


def rot_x(ca, sa):
    return [[1, 0, 0], [0, ca, -sa], [0, sa, ca]]


def rot_z(ca, sa):
    return [[ca, -sa, 0], [sa, ca, 0], [0, 0, 1]]


# ---------------------------------------------------------------------------
# Newton-Euler on a list of elementary transforms
# ---------------------------------------------------------------------------

def elements(arm, lengths):
    """Per link: list of ('rot', R) | ('trans', p) | ('joint', j, theta)."""
    out = []
    for j, (alpha, a, theta, d) in enumerate(arm['links']):
        al = HALF_PI * alpha
        rx = ('rot', rot_x(sp.cos(al), sp.sin(al))) if alpha != 0 else None
        tx = ('trans', [lengths[a], 0, 0]) if a != 0 else None
        tz = ('trans', [0, 0, lengths[d]]) if d != 0 else None
        jt = ('joint', j, HALF_PI * theta)
        if arm['convention'] == 'modified':
            seq = [rx, tx, jt, tz]
        else:
            seq = [jt, tz, tx, rx]
        out.append([e for e in seq if e is not None])
    return out


def joint_rotation(j, theta, s, c):
    ct, st = sp.cos(theta), sp.sin(theta)
    return rot_z(c[j] * ct - s[j] * st, s[j] * ct + c[j] * st)


def forward(links, V, s, c, dq, ddq, gravity):
    """Per link (w, wd, vd) in its own frame: angular velocity and acceleration
    and the linear acceleration of its origin, gravity entering as an
    acceleration of the base."""
    w, wd, vd = [0, 0, 0], [0, 0, 0], [-g for g in gravity]
    states = []
    for link in links:
        for el in link:
            if el[0] == 'rot':
                rt = transpose(el[1])
                w, wd, vd = V.vec(matvec(rt, w)), V.vec(matvec(rt, wd)), V.vec(matvec(rt, vd))
            elif el[0] == 'trans':
                p = el[1]
                vd = V.vec(add(vd, add(cross(wd, p), cross(w, cross(w, p)))))
            else:
                _, jj, theta = el
                rt = transpose(joint_rotation(jj, theta, s, c))
                w0 = V.vec(matvec(rt, w))
                wd0 = V.vec(matvec(rt, wd))
                vd = V.vec(matvec(rt, vd))
                z = [0, 0, dq[jj]]
                w = V.vec(add(w0, z))
                wd = V.vec(add(add(wd0, cross(w0, z)), [0, 0, ddq[jj]]))
        states.append((w, wd, vd))
    return states


def backward(link, f, m, V, s, c, torques):
    """Carries the wrench (f, m) at a link's frame back through the link's
    elements to the frame before it, recording the torque of its joint."""
    for el in reversed(link):
        if el[0] == 'rot':
            R = el[1]
            f, m = V.vec(matvec(R, f)), V.vec(matvec(R, m))
        elif el[0] == 'trans':
            m = V.vec(add(m, cross(el[1], f)))
        else:
            _, jj, theta = el
            torques[jj] = m[2]
            if jj > 0:
                R = joint_rotation(jj, theta, s, c)
                f, m = V.vec(matvec(R, f)), V.vec(matvec(R, m))
    return f, m


def standard_regressor(arm, V, s, c, dq, ddq, gravity, lengths):
    """Torque columns T[(link, param)] = list over joints of expressions."""
    links = elements(arm, lengths)
    n = len(links)
    states = forward(links, V, s, c, dq, ddq, gravity)
    columns = {}
    for j in range(n):
        w, wd, vd = states[j]
        for name in PARAM_NAMES:
            f, m = wrench(name, w, wd, vd, V)
            torques = [0] * n
            for jl in range(j, -1, -1):
                f, m = backward(links[jl], f, m, V, s, c, torques)
            columns[(j, name)] = torques
    return columns


def link_torques(arm, V, s, c, dq, ddq, gravity, lengths, params):
    """Joint torques of Newton-Euler with the link parameters params[j][name]
    (0 for a parameter the arm's set does not carry), one backward pass."""
    links = elements(arm, lengths)
    n = len(links)
    states = forward(links, V, s, c, dq, ddq, gravity)
    torques = [0] * n
    f, m = [0, 0, 0], [0, 0, 0]
    for j in range(n - 1, -1, -1):
        w, wd, vd = states[j]
        P = params[j]
        inertia = [[P['XX'], P['XY'], P['XZ']], [P['XY'], P['YY'], P['YZ']], [P['XZ'], P['YZ'], P['ZZ']]]
        mc = [P['MX'], P['MY'], P['MZ']]
        wmc = V.vec(cross(w, mc))
        iw = V.vec(matvec(inertia, w))
        f = V.vec(add(f, add([P['M'] * x for x in vd], add(cross(wd, mc), cross(w, wmc)))))
        m = V.vec(add(m, add(add(matvec(inertia, wd), cross(w, iw)), cross(mc, vd))))
        f, m = backward(links[j], f, m, V, s, c, torques)
    return torques


def wrench(name, w, wd, vd, V):
    zero = [0, 0, 0]
    if name == 'M':
        return list(vd), zero
    if name in ('MX', 'MY', 'MZ'):
        e = [0, 0, 0]
        e['XYZ'.index(name[1])] = 1
        f = V.vec(add(cross(wd, e), cross(w, cross(w, e))))
        return f, V.vec(cross(e, vd))
    idx = {'XX': (0, 0), 'YY': (1, 1), 'ZZ': (2, 2), 'XY': (0, 1), 'XZ': (0, 2), 'YZ': (1, 2)}[name]
    inertia = [[0] * 3 for _ in range(3)]
    inertia[idx[0]][idx[1]] = 1
    inertia[idx[1]][idx[0]] = 1
    iw = matvec(inertia, w)
    return zero, V.vec(add(matvec(inertia, wd), cross(w, iw)))


# ---------------------------------------------------------------------------
# Base parameters
# ---------------------------------------------------------------------------

def standard_symbols(n):
    return {'%s%d' % (p, j + 1): sp.Symbol('%s%d' % (p, j + 1)) for j in range(n) for p in PARAM_NAMES}


def compositions(arm, n, lengths):
    syms = standard_symbols(n)
    local = dict(syms)
    local.update(lengths)
    for k in range(1, n + 1):
        total = sum(syms['M%d' % j] for j in range(k, n + 1))
        local['MR%d' % k] = total
        local['SM%d' % k] = total
    table = []
    for entry in arm['base']:
        text, carrier = entry if isinstance(entry, tuple) else (entry, None)
        table.append((sp.expand(sp.sympify(text, locals=local)), carrier))
    return syms, table


def param_key(name):
    # 'MX2' -> ('MX', 1); 'M2' -> ('M', 1)
    head = name.rstrip('0123456789')
    return head, int(name[len(head):]) - 1


# ---------------------------------------------------------------------------
# Printing
# ---------------------------------------------------------------------------

class Printer(C99CodePrinter):
    def _print_Pow(self, expr):
        if expr.exp.is_Integer and 1 < int(expr.exp) <= 4:
            b = self.parenthesize(expr.base, precedence(expr))
            return '*'.join([b] * int(expr.exp))
        if expr.exp == -1:
            return '1.0/' + self.parenthesize(expr.base, precedence(expr))
        return super()._print_Pow(expr)

    def _print_Integer(self, expr):
        return '%d.0' % int(expr)

    def _print_Rational(self, expr):
        return '(%d.0/%d.0)' % (expr.p, expr.q)


PRINTER = Printer()


def ccode(e):
    return PRINTER.doprint(e)


HEADER_NOTE = ('// Generated by generate_regressors.py in this directory. Do not edit: change the\n'
               '// generator and run it again.\n')


def derive(name):
    arm = ARMS[name]
    n = len(arm['links'])
    V = Values()
    s = [sp.Symbol('s%d' % j) for j in range(n)]
    c = [sp.Symbol('c%d' % j) for j in range(n)]
    dq = [sp.Symbol('dq%d' % j) for j in range(n)]
    ddq = [sp.Symbol('ddq%d' % j) for j in range(n)]
    lengths = {l: sp.Symbol(l) for l in arm['lengths']}
    if arm['general']:
        gravity = [sp.Symbol('gx'), sp.Symbol('gy'), sp.Symbol('gz')]
    else:
        gravity = [0, 0, sp.Symbol('gz')]
    columns = standard_regressor(arm, V, s, c, dq, ddq, gravity, lengths)

    def lookup(link, pname):
        return columns[(link, pname)]

    base, exprs, syms = base_columns(arm, n, lookup, V, lengths)
    return arm, n, V, base, exprs, syms


def carriers_of(table, syms, constant_coefficient=False):
    """The columns each standard parameter occurs in, and the parameter each
    base column carries (with constant_coefficient, one whose coefficient
    holds no length where the column has such a parameter)."""
    occurrences = {}
    for k, (e, _) in enumerate(table):
        for p in e.free_symbols:
            if p.name in syms:
                occurrences.setdefault(p.name, []).append(k)
    carriers = []
    for k, (e, carrier) in enumerate(table):
        if carrier is None:
            unique = [p for p in sorted(e.free_symbols, key=lambda x: x.name)
                      if p.name in syms and occurrences[p.name] == [k]]
            if not unique:
                raise SystemExit('column %d (%s) has no parameter of its own' % (k, e))
            if constant_coefficient:
                unique.sort(key=lambda p: not sp.diff(e, p).is_Number)
            carrier = unique[0].name
        carriers.append(carrier)
    return occurrences, carriers


def link_parameters(arm, n, lengths):
    """Standard parameters that reproduce the base set: every carrier as a
    combination of the base parameters b[k], every other parameter 0.

    With the other parameters 0 the base set is a square system in the
    carriers, triangular in the order base_columns solves them, so
    Newton-Euler with these parameters gives exactly Y * beta.
    """
    syms, table = compositions(arm, n, lengths)
    _, carriers = carriers_of(table, syms, constant_coefficient=True)
    carrier_syms = [syms[name] for name in carriers]
    zero = {p: 0 for name, p in syms.items() if name not in carriers}
    b = [sp.Symbol('b%d' % k) for k in range(len(table))]
    equations = [sp.expand(e.xreplace(zero)) - b[k] for k, (e, _) in enumerate(table)]
    solution = sp.solve(equations, carrier_syms, dict=True)
    if len(solution) != 1 or len(solution[0]) != len(carriers):
        raise SystemExit('the base set does not determine its carriers')
    values = [sp.expand(solution[0][p]) for p in carrier_syms]
    return carriers, values, b


def base_columns(arm, n, lookup, V, lengths):
    """Base-regressor columns from the standard ones.

    Each base column k carries one standard parameter p_k (its own, or the one
    the table names) and satisfies Y_k * d(beta_k)/dp_k = T(p_k) - sum over the
    other columns containing p_k; columns are solved once those they depend on
    are known.
    """
    syms, table = compositions(arm, n, lengths)
    exprs = [t for t, _ in table]
    occurrences, carriers = carriers_of(table, syms)
    result = [None] * len(exprs)
    pending = list(range(len(exprs)))
    while pending:
        progress = False
        for k in list(pending):
            p = syms[carriers[k]]
            deps = [k2 for k2 in occurrences[carriers[k]] if k2 != k]
            if any(result[k2] is None for k2 in deps):
                continue
            coef = sp.diff(exprs[k], p)
            pname, link = param_key(carriers[k])
            full = lookup(link, pname)
            col = []
            for row in range(n):
                value = sp.sympify(full[row])
                for k2 in deps:
                    value = value - sp.diff(exprs[k2], p) * result[k2][row]
                value = sp.expand(value / coef)
                col.append(V(value) if value != 0 else sp.Integer(0))
            result[k] = col
            pending.remove(k)
            progress = True
        if not progress:
            raise SystemExit('cyclic carrier dependencies: %s' % pending)
    return result, exprs, syms


def used_definitions(V, outputs):
    needed = set()
    stack = [x for x in outputs]
    defs = dict(V.defs)
    while stack:
        e = stack.pop()
        for sym in sp.sympify(e).free_symbols:
            if sym in defs and sym not in needed:
                needed.add(sym)
                stack.append(defs[sym])
    return [(sym, e) for sym, e in V.defs if sym in needed]


def inputs_used(V, outputs):
    """Definitions the outputs need and the names of every symbol they read."""
    defs = used_definitions(V, outputs)
    free = set()
    for _, e in defs:
        free |= e.free_symbols
    for x in outputs:
        free |= sp.sympify(x).free_symbols
    return defs, {s.name for s in free}


def function_body(n, args, defs, names, first_value_arg):
    """Opening of a generated function: unused arguments marked, the sines and
    cosines of all joint angles in one pass (joint_sin_cos.h), velocities,
    accelerations and every intermediate value."""
    lines = []
    for a in args[first_value_arg:]:
        if a.split()[-1] not in names:
            lines.append('  (void)%s;\n' % a.split()[-1])
    if any(('s%d' % j) in names or ('c%d' % j) in names for j in range(n)):
        lines.append('  double sin_q[%d], cos_q[%d];\n' % (n, n))
        lines.append('  joint_sin_cos(q, sin_q, cos_q, %d);\n' % n)
    else:
        lines.append('  (void)q;\n')
    for j in range(n):
        if 's%d' % j in names or 'c%d' % j in names:
            lines.append('  const double s%d = sin_q[%d], c%d = cos_q[%d];\n' % (j, j, j, j))
    for j in range(n):
        if 'dq%d' % j in names:
            lines.append('  const double dq%d = qd[%d];\n' % (j, j))
    for j in range(n):
        if 'ddq%d' % j in names:
            lines.append('  const double ddq%d = qdd[%d];\n' % (j, j))
    for sym, e in defs:
        lines.append('  const double %s = %s;\n' % (sym.name, ccode(e)))
    return lines


def value_arguments(arm):
    grav = ['double gx', 'double gy', 'double gz'] if arm['general'] else ['double gz']
    return ['double %s' % l for l in arm['lengths']] + grav


def core_header(name, arm, n, V, base):
    outputs = [x for col in base for x in col]
    defs, names = inputs_used(V, outputs)
    lines = [HEADER_NOTE, '#pragma once\n', '#include <cmath>\n\n', '#include "modelling/dynamics/regressors/joint_sin_cos.h"\n\n',
             'namespace regressor_detail {\n\n',
             '// Writes every element of the %s base regressor through the column layout L.\n' % name]
    args = ['double* Y', 'const double* q', 'const double* qd', 'const double* qdd'] + value_arguments(arm)
    lines.append('template <class L>\ninline void %s_core(%s) {\n' % (name, ', '.join(args)))
    lines += function_body(n, args, defs, names, 4)
    for row in range(n):
        for k, col in enumerate(base):
            lines.append('  Y[%d * L::P + L::col(%d)] = %s;\n' % (row, k, ccode(col[row])))
        lines.append('  if constexpr (L::kFriction) {\n')
        for j in range(n):
            if j == row:
                lines.append('    Y[%d * L::P + L::friction(%d)] = qd[%d];\n' % (row, j, j))
                lines.append('    Y[%d * L::P + L::friction(%d) + 1] = L::sign(qd[%d]);\n' % (row, j, j))
                lines.append('    Y[%d * L::P + L::friction(%d) + 2] = 1.0;\n' % (row, j))
            else:
                for o in range(3):
                    lines.append('    Y[%d * L::P + L::friction(%d) + %d] = 0.0;\n' % (row, j, o))
        lines.append('  }\n')
    lines.append('}\n\n}  // namespace regressor_detail\n')
    return ''.join(lines), len(defs)


def dynamics_header(name):
    """Newton-Euler on the link parameters that reproduce a base set: the
    torque the regressor times the set gives, without forming the regressor.

    <name>_link_parameters maps a base set (through a column layout) to those
    parameters, once per set; <name>_torques gives the total torque and
    <name>_torque_parts, in one call, the same total (the same expressions,
    so the same value) with its velocity (Coriolis and centrifugal) and
    gravity parts, each Newton-Euler with the other inputs 0: the total less
    both is the inertia part.
    """
    arm = ARMS[name]
    n = len(arm['links'])
    lengths = {l: sp.Symbol(l) for l in arm['lengths']}
    carriers, values, b = link_parameters(arm, n, lengths)
    lp = [sp.Symbol('lp[%d]' % m) for m in range(len(carriers))]
    params = [{p: sp.Integer(0) for p in PARAM_NAMES} for _ in range(n)]
    for m, carrier in enumerate(carriers):
        pname, link = param_key(carrier)
        params[link][pname] = lp[m]
    s = [sp.Symbol('s%d' % j) for j in range(n)]
    c = [sp.Symbol('c%d' % j) for j in range(n)]
    dq = [sp.Symbol('dq%d' % j) for j in range(n)]
    ddq = [sp.Symbol('ddq%d' % j) for j in range(n)]
    gravity = [sp.Symbol('gx'), sp.Symbol('gy'), sp.Symbol('gz')] if arm['general'] else [0, 0, sp.Symbol('gz')]
    zeros = [0] * n

    lines = [HEADER_NOTE, '#pragma once\n', '#include <cmath>\n\n', '#include "modelling/dynamics/regressors/joint_sin_cos.h"\n\n', 'namespace regressor_detail {\n\n',
             '// Number of link parameters of the %s arm.\n' % name,
             'constexpr int %s_link_parameter_count = %d;\n\n' % (name, len(carriers)),
             '// Link parameters of the %s arm from its base set beta, read through the\n'
             '// column layout L: the parameters with which Newton-Euler gives Y * beta.\n' % name]
    args = ['double* lp', 'const double* beta'] + ['double %s' % l for l in arm['lengths']]
    lines.append('template <class L>\ninline void %s_link_parameters(%s) {\n' % (name, ', '.join(args)))
    used = set()
    for v in values:
        used |= {x.name for x in v.free_symbols}
    for l in arm['lengths']:
        if l not in used:
            lines.append('  (void)%s;\n' % l)
    subs = {b[k]: sp.Symbol('beta[L::col(%d)]' % k) for k in range(len(b))}
    for m, v in enumerate(values):
        lines.append('  lp[%d] = %s;  // %s\n' % (m, ccode(v.xreplace(subs)), carriers[m]))
    lines.append('}\n\n')

    inputs = ['const double* lp', 'const double* q', 'const double* qd', 'const double* qdd'] + value_arguments(arm)
    cases = [
        ('torques', 'Joint torques of the %s arm with link parameters lp.' % name, ['tau'],
         [(dq, ddq, gravity)]),
        ('torque_parts', 'Joint torques of the %s arm with their velocity and gravity parts.' % name,
         ['tau', 'velocity', 'gravity'],
         [(dq, ddq, gravity), (dq, zeros, [0, 0, 0]), (zeros, zeros, gravity)]),
    ]
    counts = []
    for suffix, doc, outs, runs in cases:
        V = Values()
        results = [link_torques(arm, V, s, c, rdq, rddq, rg, lengths, params) for rdq, rddq, rg in runs]
        flat = [x for r in results for x in r]
        defs, names = inputs_used(V, flat)
        fargs = ['double* %s' % o for o in outs] + inputs
        lines.append('// %s\n' % doc)
        lines.append('inline void %s_%s(%s) {\n' % (name, suffix, ', '.join(fargs)))
        lines += function_body(n, fargs, defs, names, len(outs) + 4)
        for a in ('qd', 'qdd'):
            prefix = 'dq' if a == 'qd' else 'ddq'
            if not any(('%s%d' % (prefix, j)) in names for j in range(n)):
                lines.append('  (void)%s;\n' % a)
        for o, r in zip(outs, results):
            for j in range(n):
                lines.append('  %s[%d] = %s;\n' % (o, j, ccode(r[j])))
        lines.append('}\n\n')
        counts.append(len(defs))
    lines.append('}  // namespace regressor_detail\n')
    return ''.join(lines), counts


def function_source(fname, core, friction, sign, gravity, kin):
    arm = ARMS[core]
    n = len(arm['links'])
    link1 = arm['link1']
    p_nf = len(arm['base'])
    layout = 'regressor_detail::Layout<%d, %d, %s, regressor_detail::%s>' % (
        n, link1, 'true' if friction else 'false',
        {'deadband': 'SignWithDeadBand', None: 'SignWithDeadBand'}[sign])
    if gravity == 'vector':
        garg, gcall = 'KDL::Vector gravity', ['gravity.x()', 'gravity.y()', 'gravity.z()']
    elif gravity == 'z':
        garg, gcall = 'double gravity_z', ['gravity_z']
    else:
        garg, gcall = None, [gravity]
    args = ['double* Y', 'const double* q', 'const double* qd', 'const double* qdd', 'const double* kin']
    if garg:
        args.append(garg)
    reads_kin = any('kin' in k for k in kin)
    body = []
    if not reads_kin:
        body.append('  (void)kin;\n')
    body.append('  regressor_detail::%s_core<%s>(Y, q, qd, qdd, %s);\n' % (core, layout, ', '.join(kin + gcall)))
    return (HEADER_NOTE + '#include "modelling/dynamics/regressors/base_regressors.h"\n'
            '#include "modelling/dynamics/regressors/regressor_layout.h"\n'
            '#include "modelling/dynamics/regressors/%s_generated.h"\n\n' % core +
            'static_assert(%s::P == %d, "column count");\n\n' % (
                layout, p_nf + (3 * n if friction else 0)) +
            'void %s(%s) {\n' % (fname, ', '.join(args)) + ''.join(body) + '}\n')


# The arms of the linear inverse dynamics solver: (name, core, gravity, lengths,
# sets); gravity as in FUNCTIONS, sets the layouts its parameter sets come in
# (with and without friction columns), each getting a link-parameter map.
SOLVER_ARMS = [
    ('velmo7', 'velmo7_general', 'vector', KIN_VELMO7, (True, False)),
    ('velmo6', 'velmo6', 'z', KIN_VELMO6, (True, False)),
    ('serial6', 'serial6', '-9.81', KIN_SERIAL, (True,)),
    ('serial6_suspended', 'serial6', '9.81', KIN_SERIAL, (True,)),
    ('ur6', 'ur6', '-9.81', KIN_UR, (True,)),
    ('ur6_suspended', 'ur6', '9.81', KIN_UR, (True,)),
    ('kv', 'kv_general', 'vector', KIN_KV, (True, False)),
]
ARM_DYNAMICS_SIGNATURES = {
    'link_parameters': 'double* lp, const double* beta, const double* kin',
    'torques': 'double* tau, const double* lp, const double* q, const double* qd, const double* qdd, '
               'const double* kin, const KDL::Vector& gravity',
    'torque_parts': 'double* tau, double* velocity, double* gravity_torque, const double* lp, const double* q, '
                    'const double* qd, const double* qdd, const double* kin, const KDL::Vector& gravity',
}


def arm_dynamics_sources():
    """The solver's entry points: one signature for every arm, lengths read
    from kin and gravity given as the arm's regressors take it."""
    cores = []
    for _, core, _, kin, sets in SOLVER_ARMS:
        if (core, kin, sets) not in cores:
            cores.append((core, kin, sets))
    decls = []
    defs = []
    for core, kin, sets in cores:
        arm = ARMS[core]
        for friction in sets:
            fname = 'link_parameters_%s_%s' % (core, 'wf' if friction else 'nf')
            layout = 'regressor_detail::Layout<%d, %d, %s, regressor_detail::SignWithDeadBand>' % (
                len(arm['links']), arm['link1'], 'true' if friction else 'false')
            sig = ARM_DYNAMICS_SIGNATURES['link_parameters']
            decls.append('void %s(%s);\n' % (fname, sig))
            defs.append('void %s(%s) {\n  regressor_detail::%s_link_parameters<%s>(lp, beta, %s);\n}\n\n' % (
                fname, sig, core, layout, ', '.join(kin)))
    for name, core, gravity, kin, _ in SOLVER_ARMS:
        arm = ARMS[core]
        if gravity == 'vector':
            gcall = ['gravity.x()', 'gravity.y()', 'gravity.z()']
        elif gravity == 'z':
            gcall = ['gravity.z()']
        else:
            gcall = [gravity]
        if not arm['general'] and len(gcall) != 1:
            raise SystemExit('%s: gravity along z only' % name)
        for kind, outs in (('torques', 'tau'), ('torque_parts', 'tau, velocity, gravity_torque')):
            sig = ARM_DYNAMICS_SIGNATURES[kind]
            decls.append('void %s_%s(%s);\n' % (kind, name, sig))
            body = '' if gravity in ('vector', 'z') else '  (void)gravity;\n'
            defs.append('void %s_%s(%s) {\n%s  regressor_detail::%s_%s(%s, lp, q, qd, qdd, %s);\n}\n\n' % (
                kind, name, sig, body, core, kind, outs, ', '.join(kin + gcall)))
    header = (HEADER_NOTE + '#pragma once\n'
              '// Inverse dynamics of the solver\'s arms on link parameters (see the\n'
              '// <core>_dynamics_generated.h headers): lengths from kin, the arm\'s DH vector.\n'
              '// Stateless, allocation-free, safe to run concurrently on distinct outputs.\n'
              '#include <kdl/frames.hpp>\n\nnamespace arm_dynamics {\n\n' +
              ''.join(decls) + '\n}  // namespace arm_dynamics\n')
    includes = ''.join('#include "modelling/dynamics/regressors/%s_dynamics_generated.h"\n' % core
                       for core, _, _ in cores)
    source = (HEADER_NOTE + '#include "modelling/dynamics/regressors/arm_dynamics.h"\n'
              '#include "modelling/dynamics/regressors/regressor_layout.h"\n' + includes +
              '\nnamespace arm_dynamics {\n\n' + ''.join(defs) + '}  // namespace arm_dynamics\n')
    return cores, header, source


def parameters_header(results):
    """Base parameters composed from standard parameters."""
    out = [HEADER_NOTE,
           '#pragma once\n// Standard parameters per link in the order XX XY XZ YY YZ ZZ MX MY MZ M.\n\n',
           'namespace generated_base_parameters {\n\n']
    for name, (arm, n, exprs, syms) in results.items():
        lengths = arm['lengths']
        out.append('// Inertial base parameters (no-friction order) of the %s regressor.\n' % name)
        out.append('inline void %s(const double* pi, %s, double* beta) {\n' % (
            name, ', '.join('double %s' % l for l in lengths)))
        for l in lengths:
            out.append('  (void)%s;\n' % l)
        subs = {}
        for j in range(n):
            for k, p in enumerate(PARAM_NAMES):
                subs[syms['%s%d' % (p, j + 1)]] = sp.Symbol('pi[%d]' % (10 * j + k))
        for k, e in enumerate(exprs):
            out.append('  beta[%d] = %s;\n' % (k, ccode(e.xreplace(subs))))
        out.append('}\n\n')
    out.append('}  // namespace generated_base_parameters\n')
    return ''.join(out)


def write(path, text):
    with open(path, 'w') as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out-dir', default=HERE)
    ap.add_argument('--arm', action='append', choices=sorted(ARMS))
    args = ap.parse_args()
    arms = args.arm or list(ARMS)
    results = {}
    for name in arms:
        arm, n, V, base, exprs, syms = derive(name)
        text, count = core_header(name, arm, n, V, base)
        write(os.path.join(args.out_dir, '%s_generated.h' % name), text)
        results[name] = (arm, n, exprs, syms)
        print('%s: %d intermediate values' % (name, count), file=sys.stderr)
    for fname, core, friction, sign, gravity, kin in FUNCTIONS:
        if core in arms:
            write(os.path.join(args.out_dir, '%s.cpp' % fname),
                  function_source(fname, core, friction, sign, gravity, kin))
    if not args.arm:
        write(os.path.join(args.out_dir, 'base_parameters_generated.h'), parameters_header(results))
        cores, header, source = arm_dynamics_sources()
        for core, _, _ in cores:
            text, counts = dynamics_header(core)
            write(os.path.join(args.out_dir, '%s_dynamics_generated.h' % core), text)
            print('%s dynamics: %s intermediate values' % (core, ', '.join(map(str, counts))), file=sys.stderr)
        write(os.path.join(args.out_dir, 'arm_dynamics.h'), header)
        write(os.path.join(args.out_dir, 'arm_dynamics.cpp'), source)


if __name__ == '__main__':
    main()
