#!/usr/bin/env python3
"""Differential table of random small circuits against ngspice: .op, .dc and .tran.

The circuits are those of the operating-point tolerance table (tests/spice/fte/
op_tolerance_test.cpp), written out by the test program:

    OPTOL_SEED=7 OPTOL_DECKS=/tmp/decks build/tests/fte_tests \\
        --gtest_filter='OperatingPointTolerance.RandomCircuits*'
    scripts/op_differential.py /tmp/decks [--corvena build/src/app/corvena]

Each deck runs in both programs as an .op, as a .dc sweep of its first source over 0.5 to 1.5
times its value (11 points), and as a .tran of 20 ns whose first source steps from 0 to its
value at 5 ns (the circuits hold no charge, so every time point is a DC solution). Where the
two answers differ at a node by more than three times the deck's tolerance (reltol |v| +
vntol), each answer is judged on a fresh load of the circuit: an .op of ours at tolerances a
thousand times tighter, started from that answer (.nodeset on every node). An answer that the
tight run leaves by more than three tolerances is not a solution. Prints one line per
disagreement and the counts; exits 1 where ours is the one that is not a solution.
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


def parse_deck(text):
    body, options = [], {}
    for line in text.splitlines():
        if line.startswith('.options'):
            for item in line.split()[1:]:
                key, value = item.split('=')
                options[key] = float(value)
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
        raw = path[:-4] + '.raw'
        if not os.path.exists(raw):
            return None
        return read_raw(raw)

    def theirs(self, text, nodes, kind):
        path = os.path.join(self.work, 'n.cir')
        lines = text.rstrip().splitlines()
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
        return [dict(zip(nodes, r[1:])) for r in rows] if kind != 'op' else \
            [dict(zip(nodes, rows[0][1:] if len(rows[0]) > len(nodes) else rows[0]))]


def deck(title, body, options, analysis, tighter=1.0, nodesets=None):
    opts = ' '.join('%s=%.6g' % (k, v / tighter) for k, v in options.items())
    lines = [title] + body + ['.options %s numdgt=15' % opts]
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
            return [{n: r[index['v(%s)' % n]] for n in nodes if 'v(%s)' % n in index}
                    for r in rows]
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('decks')
    parser.add_argument('--corvena', default=os.path.join(os.path.dirname(__file__), '..',
                                                          'build', 'src', 'app', 'corvena'))
    parser.add_argument('--ngspice', default=shutil.which('ngspice') or '/usr/bin/ngspice')
    parser.add_argument('--limit', type=int, default=0)
    args = parser.parse_args()
    files = sorted(glob.glob(os.path.join(args.decks, '*.cir')))
    if args.limit:
        files = files[:args.limit]
    work = tempfile.mkdtemp(prefix='opdiff')
    run = Runner(os.path.abspath(args.corvena), args.ngspice, work)
    counts = {'compared': 0, 'agree': 0, 'ours wrong': 0, 'theirs wrong': 0, 'both hold': 0,
              'ours only': 0, 'theirs only': 0, 'no answer': 0, 'neither': 0, 'mos': 0, 'misaligned': 0}
    for path in files:
        body, options = parse_deck(open(path).read())
        nodes = nodes_of(body)
        has_mos = any(l[0] in 'mM' for l in body)
        reltol, vntol = options['reltol'], options['vntol']
        index, source, value = first_source(body)
        analyses = {
            'op': '.op',
            'dc': '.dc %s %.6g %.6g %.6g' % (source, 0.5 * value, 1.5 * value, 0.1 * value),
        }
        tran_body = list(body)
        fields = tran_body[index].split()
        tran_body[index] = '%s %s %s pulse(0 %.6g 5n 1n 1n 1 2)' % (fields[0], fields[1],
                                                                  fields[2], value)
        for kind in ('op', 'dc', 'tran'):
            b = tran_body if kind == 'tran' else body
            analysis = '.tran 0.5n 20n' if kind == 'tran' else analyses[kind]
            text = deck('* ' + os.path.basename(path), b, options, analysis)
            ours = our_points(run.ours(text), kind, nodes)
            theirs = run.theirs(text, nodes, kind)
            if kind == 'tran' and ours and theirs:
                ours, theirs = [ours[-1]], [theirs[-1]]
            if not ours and not theirs:
                counts['no answer'] += 1
                continue
            if not ours or not theirs or len(ours) != len(theirs):
                counts['ours only' if ours else 'theirs only'] += 1
                if not ours:
                    print('%s %s: only ngspice has an answer' % (os.path.basename(path), kind))
                continue
            for p, (a, b_) in enumerate(zip(ours, theirs)):
                # The swept source's node is the sweep's value: points are compared where the
                # two programs swept to the same value.
                if kind == 'dc' and abs(a['s1'] - b_['s1']) > 1e-9 * (abs(a['s1']) + 1):
                    counts['misaligned'] += 1
                    continue
                counts['compared'] += 1
                worst, where = 0.0, None
                for n in nodes:
                    if n not in a or n not in b_:
                        continue
                    off = abs(a[n] - b_[n]) / (reltol * max(abs(a[n]), abs(b_[n])) + vntol)
                    if off > worst:
                        worst, where = off, n
                if worst <= 3.0:
                    counts['agree'] += 1
                    continue
                # The judge: a tight .op of ours at the same source value from each answer.
                jbody = list(body)
                if kind != 'op':
                    f = jbody[index].split()
                    sweep = a['s1'] if kind == 'dc' else value
                    jbody[index] = '%s %s %s %.17g' % (f[0], f[1], f[2], sweep)
                verdict = []
                for answer in (a, b_):
                    tight = our_points(run.ours(deck('* judge', jbody, options, '.op', 1000.0,
                                                     answer)), 'op', nodes)
                    if not tight:
                        verdict.append(False)
                        continue
                    t = tight[0]
                    verdict.append(all(abs(answer[n] - t[n]) <= 3 * (reltol * abs(t[n]) + vntol)
                                       for n in nodes if n in t and n in answer))
                key = {(True, True): 'both hold', (False, True): 'ours wrong',
                       (True, False): 'theirs wrong', (False, False): 'neither'}[tuple(verdict)]
                counts[key] += 1
                if has_mos and key == 'ours wrong':
                    counts['mos'] += 1
                print('%s %s point %d: %s %.3g tolerances apart at %s: %s%s' % (
                    os.path.basename(path), kind, p, 'differ', worst, where, key,
                    ' (MOS)' if has_mos else ''))
    shutil.rmtree(work, ignore_errors=True)
    print(' '.join('%s=%d' % kv for kv in counts.items()))
    return 1 if counts['ours wrong'] else 0


if __name__ == '__main__':
    sys.exit(main())
