#!/usr/bin/env python3
"""Differential table of random small circuits against ngspice: .op, .dc and .tran.

The circuits are those of the operating-point tolerance table (tests/spice/fte/
op_tolerance_test.cpp), written out by the test program:

    OPTOL_SEED=7 OPTOL_DECKS=/tmp/decks build/tests/fte_tests \\
        --gtest_filter='OperatingPointTolerance.RandomCircuits*'
    scripts/op_differential.py /tmp/decks [--corvena build/src/app/corvena]

Each deck runs in both programs as an .op, as a .dc sweep of its first source over 0.5 to 1.5
times its value (11 points), and as a .tran of 20 ns whose first source steps from 0 to its
value at 5 ns, of which the last point is compared. The model cards and the .tran options
write out the defaults that the two programs do not share (trtol) and the classic junction and
MOS defaults, and ngspice's deck gets a resistor of 1/gmin from drain to source of each MOSFET
of level 1 or 2 (ours shunts the channel by gmin at every level, ngspice at level 3 only), so
that a difference of defaults does not show as a disagreement.

Where the two answers differ at a node by more than three times the deck's tolerance (reltol
|v| + vntol), each answer is judged:
- .op and .dc points on a fresh load of the circuit: an .op of ours at tolerances a thousand
  times tighter, started from that answer (.nodeset on every node; a hundred, then ten times
  tighter where a thousand asks for more than double precision resolves). An answer that the
  tight run leaves by more than three tolerances, plus the resolution that run states in its
  log for the node, is not a solution; where no tight run from an answer finds an operating
  point, the disagreement counts as "no tight run", or as "theirs unjudged" where that answer
  is ngspice's alone and ours holds.
- .tran points by the transient's own equations, which hold charge (gate and junction
  capacitance behind 1e12 ohm is far from DC at 20 ns): the same .tran runs in both programs
  at tolerances (reltol, abstol, vntol, chgtol) a thousand times tighter and a maximum step
  of 10 ps (a hundred, then ten times tighter where a thousand asks for more than double
  precision holds and the tight run stops). In a circuit without MOSFETs, whose model cards
  here hold no capacitance, our tight .op at the final source value, started afresh, also
  checks the tight point, and the resolution that .op states for a node widens the
  allowance of both answers there; where they differ, the answers are judged as an .op point
  is. Where the tight last points differ by more than three tolerances of the deck,
  neither resolves the point ("unresolved"). Otherwise an answer holds where it lies within
  three tolerances of our tight point plus the distance of the two tight points, which bounds
  what the time discretisation and the tight tolerances leave in either. Where ngspice gives
  no tight answer, ours at half the maximum step serves as the cross-check.
- .tran points of a circuit whose MOSFETs hold gate charge (level 2 or 3, or level 1 with
  tox): our MOSFETs take their charges from a charge-conserving model of their own, ngspice's
  from Meyer's capacitances, so the two transients solve different equations and neither
  checks the other. Each answer is judged by its own program's tight transient, refined (10,
  100, 1000 times tighter at 10, 5, 2.5 ps) until two successive refinements agree within
  three tolerances ("unresolved" where they do not): it holds within three tolerances plus
  the distance of those two, plus the resolution our runs state for a node held by
  conductances whose rounding moves it. An answer that does not runs again in its program at
  the deck's Newton tolerances with the last refinement's truncation control (chgtol, trtol
  and maximum step): where that holds, the answer is off by its step control's truncation
  error only ("step error"), else it is wrong ("ours wrong", "theirs wrong"); otherwise the
  row counts as "charge model".
Prints one line per disagreement and the counts per analysis; exits 1 where ours is the one
that is not a solution.
"""
import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile


def read_raw(path):
    """The plots of a raw file: [(name, [variable names], [[values per point]])]."""
    data = open(path, 'rb').read()
    plots, pos = [], 0
    while True:
        k = data.find(b'Binary:\n', pos)
        if k < 0:
            return plots
        head = data[pos:k].decode('latin-1')
        nv = int(head.split('No. Variables:')[1].split()[0])
        npt = int(head.split('No. Points:')[1].split()[0])
        lines = head.split('Variables:')[-1].strip().splitlines()
        names = [ln.split()[1] for ln in lines[:nv]]
        start = k + len(b'Binary:\n')
        vals = struct.unpack_from('<%dd' % (nv * npt), data, start)
        rows = [list(vals[p * nv:(p + 1) * nv]) for p in range(npt)]
        plots.append((head.split('Plotname:')[1].splitlines()[0].strip(), names, rows))
        pos = start + nv * npt * 8


# Defaults written out on every model card that does not give them: the classic values, which
# both programs are meant to share, so that a default that differs shows as no disagreement.
# (Parameters whose 0 stands for infinity, ikf, ikr, vaf, var, irb, and rbm = rb, are left out.)
JUNCTION = 'is=1e-14 js=0 pb=0.8 mj=0.5 fc=0.5 cj=0 cjsw=0 cgso=0 cgdo=0 cgbo=0 rd=0 rs=0 ld=0 uo=600'
MODEL_DEFAULTS = {
    'd': 'is=1e-14 n=1 rs=0 tt=0 cjo=0 vj=1 m=0.5 eg=1.11 xti=3 fc=0.5',
    'npn': 'nf=1 nr=1 ise=0 ne=1.5 isc=0 nc=2 cje=0 vje=0.75 mje=0.33 tf=0 cjc=0 vjc=0.75 '
           'mjc=0.33 xcjc=1 tr=0 cjs=0 eg=1.11 xtb=0 xti=3 fc=0.5',
    'njf': 'is=1e-14 pb=1 fc=0.5 rd=0 rs=0 cgs=0 cgd=0 b=1',
    ('mos', '1'): JUNCTION + ' mjsw=0.5',
    ('mos', '2'): JUNCTION + ' mjsw=0.33 delta=0 uexp=0 ucrit=1e4 vmax=0 xj=0 neff=1 nfs=0',
    ('mos', '3'): JUNCTION + ' mjsw=0.33 delta=0 vmax=0 xj=0 nfs=0 eta=0 theta=0 kappa=0.2',
}
MODEL_DEFAULTS['pnp'], MODEL_DEFAULTS['pjf'] = MODEL_DEFAULTS['npn'], MODEL_DEFAULTS['njf']


def with_defaults(card):
    """A .model card with every default of MODEL_DEFAULTS it does not give written out."""
    fields = card.split()
    kind = fields[2].lower()
    given = dict(f.lower().split('=', 1) for f in fields[3:] if '=' in f)
    key = ('mos', given.get('level', '1')) if kind in ('nmos', 'pmos') else kind
    extra = [f for f in MODEL_DEFAULTS.get(key, '').split() if f.split('=')[0] not in given]
    return ' '.join(fields + extra)


def with_drain_source_gmin(lines):
    """ngspice's lines with the drain-source gmin of our MOSFETs of levels 1 and 2 written out.
    Ours puts gmin in parallel with the channel at every level; ngspice does so at level 3
    only, and on a node held by picosiemens the missing 1e-12 S moves the answer by many
    tolerances. A resistor of 1/gmin between drain and source gives ngspice's devices the
    same shunt."""
    levels, gmin = {}, 1e-12
    for line in lines:
        fields = line.split()
        if line.lower().startswith('.model') and fields[2].lower() in ('nmos', 'pmos'):
            given = dict(f.lower().split('=', 1) for f in fields[3:] if '=' in f)
            levels[fields[1].lower()] = given.get('level', '1')
        elif line.lower().startswith('.options'):
            for item in fields[1:]:
                if item.lower().startswith('gmin='):
                    gmin = float(item.split('=')[1])
    out = []
    for line in lines:
        out.append(line)
        fields = line.split()
        if line[:1] in 'mM' and len(fields) > 5 and levels.get(fields[5].lower()) in ('1', '2'):
            out.append('rgmin_%s %s %s %.17g' % (fields[0], fields[1], fields[3], 1.0 / gmin))
    return out


def parse_deck(text):
    body, options = [], {}
    for line in text.splitlines():
        if line.startswith('.options'):
            for item in line.split()[1:]:
                key, value = item.split('=')
                options[key] = float(value)
        elif line.lower().startswith('.model'):
            body.append(with_defaults(line))
        elif line and not line.startswith('*'):
            body.append(line)
    return body, options


def nodes_of(body):
    names = set()
    for line in body:
        if line[0] in 'rvdqmjRVDQMJ':
            fields = line.split()
            count = {'r': 2, 'v': 2, 'd': 2, 'q': 3, 'm': 4, 'j': 3}[line[0].lower()]
            names.update(f.lower() for f in fields[1:1 + count])
    names.discard('0')
    return sorted(names)


def gate_charge_models(body):
    """The MOS models whose devices hold gate charge: level 2 and 3 (whose oxide defaults to
    1e-7 m in both programs) and level 1 with an oxide thickness."""
    names = set()
    for line in body:
        fields = line.split()
        if not line.lower().startswith('.model') or fields[2].lower() not in ('nmos', 'pmos'):
            continue
        given = dict(f.lower().split('=', 1) for f in fields[3:] if '=' in f)
        if given.get('level', '1') in ('2', '3') or float(given.get('tox', '0')) != 0.0:
            names.add(fields[1].lower())
    return names


def holds_gate_charge(body):
    """Whether a MOSFET of the circuit holds gate charge. Our MOSFETs of levels 1 to 3 take
    their gate, bulk and drain charges from a charge-conserving model of their own (flat band
    fixed at -1 V, body coefficient k1, 0.25 by default), ngspice's from Meyer's capacitances
    at the device's threshold: the two transients of such a circuit solve different charge
    equations, and no option or model parameter makes them the same."""
    models = gate_charge_models(body)
    return any(line[0] in 'mM' and len(line.split()) > 5 and line.split()[5].lower() in models
               for line in body)


def first_source(body):
    for i, line in enumerate(body):
        if line.lower().startswith('v'):
            fields = line.split()
            return i, fields[0], float(fields[3])
    raise ValueError('no source')


class Runner:
    def __init__(self, corvena, ngspice, work):
        self.corvena, self.ngspice, self.work = corvena, ngspice, work

    def ours(self, text):
        path = os.path.join(self.work, 'c.cir')
        open(path, 'w').write(text)
        for ext in ('.raw', '.log'):
            if os.path.exists(path[:-4] + ext):
                os.remove(path[:-4] + ext)
        subprocess.run([self.corvena, '-b', path], cwd=self.work, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        log = path[:-4] + '.log'
        self.log = open(log, errors='replace').read() if os.path.exists(log) else ''
        raw = path[:-4] + '.raw'
        if not os.path.exists(raw):
            return None
        return read_raw(raw)

    def theirs(self, text, nodes, kind):
        path = os.path.join(self.work, 'n.cir')
        lines = with_drain_source_gmin(text.rstrip().splitlines())
        assert lines[-1] == '.end'
        out = os.path.join(self.work, 'n.out')
        if os.path.exists(out):
            os.remove(out)
        vecs = ' '.join('v(%s)' % n for n in nodes)
        control = ['.control', 'run', 'set filetype=ascii', 'set wr_vecnames',
                   'set wr_singlescale', 'option numdgt=15', 'wrdata %s %s' % (out, vecs),
                   '.endc']
        open(path, 'w').write('\n'.join(lines[:-1] + control + ['.end', '']))
        try:
            subprocess.run([self.ngspice, '-b', path], cwd=self.work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120)
        except subprocess.TimeoutExpired:
            return None
        if not os.path.exists(out):
            return None
        rows = []
        for line in open(out):
            fields = line.split()
            if not fields or not re.match(r'^[-+0-9.eE]+$', fields[0]):
                continue
            rows.append([float(f) for f in fields])
        if not rows:
            return None
        # One scale column, then the vectors.
        return [dict(zip(nodes, r[1:]), _x=r[0]) for r in rows] if kind != 'op' else \
            [dict(zip(nodes, rows[0][1:] if len(rows[0]) > len(nodes) else rows[0]))]


def deck(title, body, options, analysis, tighter=1.0, nodesets=None, extra=''):
    opts = ' '.join('%s=%.6g' % (k, v / tighter) for k, v in options.items())
    lines = [title] + body + ['.options %s %s numdgt=15' % (opts, extra)]
    if nodesets:
        lines.append('.nodeset ' + ' '.join('v(%s)=%.17g' % kv for kv in nodesets.items()))
    return '\n'.join(lines + [analysis, '.end', ''])


def our_points(plots, kind, nodes):
    """Per point of the analysis's plot, node -> voltage."""
    if not plots:
        return None
    want = {'op': 'Operating Point', 'dc': 'DC transfer characteristic', 'tran': 'Transient'}
    for name, names, rows in plots:
        if name.startswith(want[kind]):
            index = {n.lower(): i for i, n in enumerate(names)}
            return [dict({n: r[index['v(%s)' % n]] for n in nodes if 'v(%s)' % n in index},
                         _x=r[0]) for r in rows]
    return None


def tolerance(reltol, vntol, v):
    return reltol * abs(v) + vntol


def stated_resolution(log):
    """The node voltages our run's log says its arithmetic resolves only so far (the notes of
    an operating point, or of a transient step, held by conductances whose rounding moves
    it), by node name: the largest any note states."""
    resolution = {}
    for line in log.splitlines():
        if 'resolved only as far' not in line:
            continue
        for m in re.finditer(r' node (\S+) to (\S+) V', line):
            node = m.group(1).lower()
            resolution[node] = max(resolution.get(node, 0.0), float(m.group(2)))
    return resolution


def judge_op(run, body, options, nodes, answers):
    """Per answer, whether our tight .op started from it stays within three tolerances, and
    the resolution the tight run states for the node: no answer in double precision is nearer
    the solution than that (a node held by picosiemens beside a diode's 2 S)."""
    reltol, vntol = options['reltol'], options['vntol']
    verdict, unjudged = [], []
    for answer in answers:
        # A thousand times tighter can ask for more than double precision resolves at a node
        # held by picosiemens (reltol 1e-10 beside a diode's 2 S); then a hundred, then ten.
        for factor in TIGHT_FACTORS:
            tight = our_points(run.ours(deck('* judge', body, options, '.op', factor, answer)),
                               'op', nodes)
            if tight:
                break
        if not tight:
            # The tight run from this answer found no operating point: no judge of it.
            verdict.append(False)
            unjudged.append(len(verdict) - 1)
            continue
        t = tight[0]
        resolution = stated_resolution(run.log)
        verdict.append(all(abs(answer[n] - t[n]) <= 3 * tolerance(reltol, vntol, t[n]) +
                           resolution.get(n, 0.0)
                           for n in nodes if n in t and n in answer))
    # Where only ngspice's answer leaves our tight run without an operating point (a node of
    # hundreds of volts on a reverse junction chain), ours is judged and theirs is not.
    if unjudged == [1]:
        return verdict, 'theirs unjudged' if verdict[0] else 'no tight run'
    return verdict, 'no tight run' if unjudged else None


TRAN = '.tran 0.5n 20n'
TIGHT_STEP = 10e-12
TIGHT_FACTORS = (1000.0, 100.0, 10.0)


def last_at_end(points):
    """The last point of a 20 ns transient, or None where the run stopped short."""
    if not points or abs(abs(points[-1]['_x']) - 20e-9) > 1e-15:
        return None
    return points[-1]


def judge_tran(run, body, options, nodes, answers, dc_body=None):
    """Per answer, whether it lies within three tolerances (plus the distance of two tight
    trajectories) of the transient run a thousand times tighter; None where the two tight
    trajectories disagree with each other."""
    reltol, vntol = options['reltol'], options['vntol']
    tight_options = dict(options, chgtol=1e-14)
    # A thousand times tighter can ask for more than double precision holds (abstol 1e-17
    # fails with "Time step too small" on a node of 1e-12 conductance); then a hundred, then
    # ten (the cross-check's distance, added to the allowance, covers the looser reference).
    for factor in TIGHT_FACTORS:
        def tight(program, step):
            text = deck('* tight', body, tight_options, '%s 0 %g' % (TRAN, step), factor,
                        extra='trtol=7')
            if program == 'ours':
                return last_at_end(our_points(run.ours(text), 'tran', nodes))
            return last_at_end(run.theirs(text, nodes, 'tran'))
        ours = tight('ours', TIGHT_STEP)
        if ours is None:
            continue
        source = 'ngspice'
        check = tight('theirs', TIGHT_STEP)
        if check is None:
            source = 'ours at half the step'
            check = tight('ours', TIGHT_STEP / 2)
        if check is not None:
            break
    else:
        return [False, False], 'no tight run' if ours is None else 'no cross-check'
    source += ' (%g times tighter)' % factor
    resolution = {}
    if dc_body is not None:
        # A circuit that holds no charge is at DC at every time point: our tight .op at the
        # final source value checks the tight point too. It starts afresh, not from the
        # point, which it can accept although it is not a solution. The resolution it states
        # for a node bounds how near any double-precision answer there comes to the solution,
        # the transient's as well.
        op = our_points(run.ours(deck('* judge', dc_body, options, '.op', factor)), 'op', nodes)
        resolution = stated_resolution(run.log)
        if op:
            op = op[0]
            far = [n for n in nodes if n in op and n in ours and
                   abs(op[n] - ours[n]) > 3 * tolerance(reltol, vntol, op[n]) +
                   resolution.get(n, 0.0)]
            if far:
                # The tight transient is not to be trusted here; the DC solution is the
                # reference, as each time point of such a circuit is one.
                n = max(far, key=lambda n: abs(op[n] - ours[n]))
                verdict, _ = judge_op(run, dc_body, options, nodes, answers)
                return verdict, ('tight ours %.9g at %s is not the DC solution %.9g of a '
                                 'circuit without charge: judged by the tight .op from each '
                                 'answer' % (ours[n], n, op[n]))
    common = [n for n in nodes if n in ours and n in check]
    spread = {n: abs(ours[n] - check[n]) for n in common}
    if any(spread[n] > 3 * tolerance(reltol, vntol, ours[n]) for n in common):
        # Unresolved; say whether each answer holds its own program's tight trajectory (a
        # model difference between the programs) or not.
        worst = max(common, key=lambda n: spread[n] / tolerance(reltol, vntol, ours[n]))
        own = ['yes' if all(abs(answer[n] - t[n]) <= 3 * tolerance(reltol, vntol, t[n])
                            for n in common if n in answer) else 'no'
               for answer, t in zip(answers, (ours, check))]
        return None, 'tight ours %.9g, tight %s %.9g at %s; each holds its own: %s' % (
            ours[worst], source, check[worst], worst, '/'.join(own))
    verdict = [all(abs(answer[n] - ours[n]) <= 3 * tolerance(reltol, vntol, ours[n]) + spread[n] +
                   resolution.get(n, 0.0) for n in common if n in answer) for answer in answers]
    where = max(common, key=lambda n: max(abs(a.get(n, ours[n]) - ours[n]) for a in answers)
                / tolerance(reltol, vntol, ours[n]))
    return verdict, 'tight %s=%.9g (cross-check %s %.9g); answers %s' % (
        where, ours[where], source, check[where],
        ' '.join('%.9g' % a.get(where, float('nan')) for a in answers))


# What our log says of a transient whose steps were solved with a raised gmin.
RESCUED = 'with the gmin raised to rescue the run'
# The refinements of a tight transient: tolerances 10, 100 and 1000 times tighter than the
# deck's with the maximum step halved from 10 ps each time.
REFINEMENTS = ((10.0, TIGHT_STEP), (100.0, TIGHT_STEP / 2), (1000.0, TIGHT_STEP / 4))


def tran_last(run, body, options, nodes, program, step, factor=1.0, chgtol=1e-14, trtol=7.0):
    """A program's last point of the 20 ns transient at the deck's tolerances made factor
    times tighter (chgtol given before that), the truncation factor trtol and the maximum step
    given, or None."""
    text = deck('* tight', body, dict(options, chgtol=chgtol), '%s 0 %g' % (TRAN, step), factor,
                extra='trtol=%g' % trtol)
    return last_at_end(our_points(run.ours(text), 'tran', nodes) if program == 'ours'
                       else run.theirs(text, nodes, 'tran'))


def refined_tran(run, body, options, nodes, program, resolution):
    """A program's tight transient refined until two successive refinements agree within three
    tolerances of the deck at every node (REFINEMENTS); our runs add the largest resolution
    they state for a node to resolution (ngspice's state none). The agreement is not widened
    by it: a node whose tight runs wander by the resolution of their arithmetic leaves the
    trajectory unsettled, since on a node held by charge the rounding of each step adds up and
    the log states the resolution of the first such step only. Returns (last point, distance
    of the last two runs per node, whether they agree, description, the last run's factor and
    maximum step), or None where fewer than two refinements reach the end."""
    reltol, vntol = options['reltol'], options['vntol']
    prev, result = None, None
    for factor, step in REFINEMENTS:
        point = tran_last(run, body, options, nodes, program, step, factor)
        if point is None:
            break
        # A run whose steps were solved with the gmin raised to rescue it says that they need
        # not solve the circuit: it is no reference (the charge such steps lose moves a node
        # held at a device's saturation edge), and neither is a finer one.
        if program == 'ours' and RESCUED in run.log:
            break
        if program == 'ours':
            for n, r in stated_resolution(run.log).items():
                resolution[n] = max(resolution.get(n, 0.0), r)
        if prev is not None:
            dist = {n: abs(point[n] - prev[n]) for n in nodes if n in point and n in prev}
            agree = all(d <= 3 * tolerance(reltol, vntol, point[n]) for n, d in dist.items())
            result = (point, dist, agree, '%s %g times tighter at %g s' % (program, factor, step),
                      factor, step)
            if agree:
                break
        prev = point
    return result


def judge_own_tran(run, body, options, nodes, answers):
    """A .tran point of a circuit whose MOSFETs hold gate charge, where the two programs solve
    different charge equations (holds_gate_charge): each answer is judged by its own program's
    refined tight transient, within three tolerances plus the distance of the last two
    refinements, plus the resolution our runs state at a node held by conductances whose
    rounding moves it (a diode's picosiemens at zero bias beside a 1e12 ohm resistor), which
    no answer in double precision comes nearer than, either program's. An answer off that
    trajectory is run again in its program at the deck's tolerances of the solution (reltol,
    vntol, abstol) with the truncation control of the last refinement: its chgtol, its maximum
    step and trtol 7 divided by its factor, since the truncation test's tolerance is trtol
    times reltol |x| + abstol (with the deck's reltol and trtol 7 the step control below the
    maximum step is the deck's). Where that run holds, the deck's answer differs only by the
    time discretisation its own step control accepted (trtol 7 lets each step's estimate reach
    seven tolerances, and chgtol 1e-14 is the charge of a femtofarad gate), "step error";
    where it does not, the answer is wrong. Returns the count's key and a description."""
    reltol, vntol = options['reltol'], options['vntol']
    resolution = {}

    def holds(answer, ref):
        point, dist = ref[0], ref[1]
        return all(abs(answer[n] - point[n]) <= 3 * tolerance(reltol, vntol, point[n]) +
                   dist[n] + resolution.get(n, 0.0) for n in dist if n in answer)

    def worst(answer, ref):
        point, dist = ref[0], ref[1]
        n = max(dist, key=lambda n: abs(answer.get(n, point[n]) - point[n]) /
                tolerance(reltol, vntol, point[n]))
        return '%s at %s: %.9g against %.9g (last refinements %.3g apart%s)' % (
            ref[3], n, answer.get(n, float('nan')), point[n], dist[n],
            ', resolved to %.3g' % resolution[n] if n in resolution else '')

    def judged(index, program, ref):
        """'holds', 'step error' or 'wrong', with the fine run's description."""
        if holds(answers[index], ref):
            return 'holds', ''
        fine = tran_last(run, body, options, nodes, program, ref[5], chgtol=1e-14 / ref[4],
                         trtol=7.0 / ref[4])
        control = 'chgtol %g, trtol %g and a %g s step' % (1e-14 / ref[4], 7.0 / ref[4], ref[5])
        if fine is not None and holds(fine, ref):
            return 'step error', '; at the deck\'s tolerances with %s it holds' % control
        return 'wrong', '; at the deck\'s tolerances with %s %s' % (
            control, 'no answer' if fine is None else 'neither: ' + worst(fine, ref))

    ours = refined_tran(run, body, options, nodes, 'ours', resolution)
    if ours is None:
        return 'no tight run', 'no tight run of ours'
    if not ours[2]:
        return 'unresolved', 'our tight runs do not settle: ' + worst(answers[0], ours)
    theirs = refined_tran(run, body, options, nodes, 'theirs', {})
    theirs_judged = None
    if theirs is None or not theirs[2]:
        said = 'ngspice not judged (%s)' % ('no tight run' if theirs is None else
                                             'its tight runs do not settle')
    else:
        theirs_judged, how = judged(1, 'theirs', theirs)
        said = 'ngspice %s: %s%s' % (theirs_judged, worst(answers[1], theirs), how)
    verdict, how = judged(0, 'ours', ours)
    said = 'ours %s: %s%s; %s' % (verdict, worst(answers[0], ours), how, said)
    if verdict == 'wrong':
        return 'ours wrong', said
    if theirs_judged == 'wrong':
        return 'theirs wrong', said
    return ('step error' if verdict == 'step error' else 'charge model'), \
        'gate charge models differ; ' + said


KEYS = ('compared', 'agree', 'ours wrong', 'theirs wrong', 'both hold', 'neither',
        'unresolved', 'charge model', 'step error', 'no tight run', 'ours only', 'theirs only',
        'no answer', 'misaligned', 'theirs unjudged')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('decks')
    parser.add_argument('--corvena', default=os.path.join(os.path.dirname(__file__), '..',
                                                          'build', 'src', 'app', 'corvena'))
    parser.add_argument('--ngspice', default=shutil.which('ngspice') or '/usr/bin/ngspice')
    parser.add_argument('--limit', type=int, default=0)
    parser.add_argument('--analyses', default='op,dc,tran',
                        help='the analyses to run, of op, dc and tran (comma-separated)')
    args = parser.parse_args()
    kinds = [k for k in ('op', 'dc', 'tran') if k in args.analyses.split(',')]
    files = sorted(glob.glob(os.path.join(args.decks, '*.cir')))
    if args.limit:
        files = files[:args.limit]
    work = tempfile.mkdtemp(prefix='opdiff')
    run = Runner(os.path.abspath(args.corvena), args.ngspice, work)
    counts = {kind: dict.fromkeys(KEYS + ('ours wrong, MOS',), 0) for kind in ('op', 'dc', 'tran')}
    for path in files:
        body, options = parse_deck(open(path).read())
        nodes = nodes_of(body)
        has_mos = any(l[0] in 'mM' for l in body)
        charged = holds_gate_charge(body)
        reltol, vntol = options['reltol'], options['vntol']
        index, source, value = first_source(body)
        analyses = {
            'op': '.op',
            'dc': '.dc %s %.6g %.6g %.6g' % (source, 0.5 * value, 1.5 * value, 0.1 * value),
            'tran': TRAN,
        }
        tran_body = list(body)
        fields = tran_body[index].split()
        tran_body[index] = '%s %s %s pulse(0 %.6g 5n 1n 1n 1 2)' % (fields[0], fields[1],
                                                                  fields[2], value)
        for kind in kinds:
            count = counts[kind]
            b = tran_body if kind == 'tran' else body
            text = deck('* ' + os.path.basename(path), b, options, analyses[kind],
                        extra='trtol=7' if kind == 'tran' else '')
            ours = our_points(run.ours(text), kind, nodes)
            theirs = run.theirs(text, nodes, kind)
            if kind == 'tran':
                ours, theirs = [last_at_end(p) for p in (ours, theirs)]
                ours, theirs = [[p] if p else None for p in (ours, theirs)]
            if not ours and not theirs:
                count['no answer'] += 1
                continue
            if not ours or not theirs or len(ours) != len(theirs):
                count['ours only' if ours else 'theirs only'] += 1
                if not ours:
                    print('%s %s: only ngspice has an answer' % (os.path.basename(path), kind))
                continue
            for p, (a, b_) in enumerate(zip(ours, theirs)):
                # The swept source's node is the sweep's value: points are compared where the
                # two programs swept to the same value.
                if kind == 'dc' and abs(a['s1'] - b_['s1']) > 1e-9 * (abs(a['s1']) + 1):
                    count['misaligned'] += 1
                    continue
                count['compared'] += 1
                worst, where = 0.0, None
                for n in nodes:
                    if n not in a or n not in b_:
                        continue
                    off = abs(a[n] - b_[n]) / tolerance(reltol, vntol, max(abs(a[n]), abs(b_[n])))
                    if off > worst:
                        worst, where = off, n
                if worst <= 3.0:
                    count['agree'] += 1
                    continue
                if kind == 'tran' and charged:
                    key, detail = judge_own_tran(run, tran_body, options, nodes, (a, b_))
                elif kind == 'tran':
                    verdict, detail = judge_tran(run, tran_body, options, nodes, (a, b_),
                                                 None if has_mos else body)
                else:
                    # A tight .op of ours at the same source value from each answer.
                    jbody = list(body)
                    if kind == 'dc':
                        f = jbody[index].split()
                        jbody[index] = '%s %s %s %.17g' % (f[0], f[1], f[2], a['s1'])
                    verdict, detail = judge_op(run, jbody, options, nodes, (a, b_))
                if not (kind == 'tran' and charged):
                    key = 'unresolved' if verdict is None else detail if detail in (
                        'no tight run', 'theirs unjudged') else 'no tight run' if detail == \
                        'no cross-check' else {
                        (True, True): 'both hold', (False, True): 'ours wrong',
                        (True, False): 'theirs wrong', (False, False): 'neither'}[tuple(verdict)]
                count[key] += 1
                if has_mos and key == 'ours wrong':
                    count['ours wrong, MOS'] += 1
                print('%s %s point %d: %.3g tolerances apart at %s (ours %.9g, ngspice %.9g): '
                      '%s%s%s' % (os.path.basename(path), kind, p, worst, where, a[where],
                                  b_[where], key, ' (MOS)' if has_mos else '',
                                  '; ' + detail if detail else ''))
    shutil.rmtree(work, ignore_errors=True)
    for kind in ('op', 'dc', 'tran'):
        print('%s: %s' % (kind, ' '.join('%s=%d' % kv for kv in counts[kind].items())))
    print('all: %s' % ' '.join('%s=%d' % (k, sum(c[k] for c in counts.values()))
                               for k in counts['op']))
    return 1 if any(c['ours wrong'] for c in counts.values()) else 0


if __name__ == '__main__':
    sys.exit(main())
