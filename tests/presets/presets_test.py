#!/usr/bin/env python3
"""The presets' table in the README against the presets run on generated material, and
--target -16 on five different files checked by ffmpeg's ebur128 meter.

presets_test.py VORA_PROCESS VORA_DEMO SOURCE_DIR [--print]
--print writes the table as measured instead of checking it (to refresh the README)."""
import json, os, re, subprocess, sys, tempfile

process, demo, source = (os.path.abspath(a) for a in sys.argv[1:4])
printing = '--print' in sys.argv[4:]
ITEMS = ['speech', 'pop', 'classical', 'demo']
PRESETS = ['fm-dense', 'broadcast-r128', 'podcast', 'streaming']
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL: ' + what)


def delivery(path):
    values, section = {}, None
    for line in open(path):
        line = line.strip()
        if line.startswith('['):
            section = line[1:line.index(']')]
        elif section == 'Delivery' and '=' in line:
            k, v = line.split('=', 1)
            values[k.strip()] = v.strip()
    return float(values['Target']), float(values['Ceiling']), values.get('Exact', 'FALSE').upper() == 'TRUE'


def run(args, work):
    report = os.path.join(work, 'r.json')
    subprocess.run([process, '--quiet'] + args[:-2] + ['--report-json', report] + args[-2:], check=True)
    return json.load(open(report))


def ffmpeg(path):
    err = subprocess.run(['ffmpeg', '-hide_banner', '-nostats', '-i', path, '-af', 'ebur128=peak=true', '-f', 'null', '-'],
                         capture_output=True, text=True).stderr
    summary = err[err.rindex('Summary:'):]
    return float(re.search(r'I:\s+(-?[\d.]+) LUFS', summary).group(1)), float(re.search(r'Peak:\s+(-?[\d.]+) dBFS', summary).group(1))


with tempfile.TemporaryDirectory() as work:
    subprocess.run([os.path.join(source, 'tests/presets/make_material.sh'), work, demo], check=True,
                   stderr=subprocess.DEVNULL)
    out = os.path.join(work, 'out.wav')
    measured = {}
    for name in PRESETS:
        path = os.path.join(source, 'presets', name + '.set')
        target, ceiling, exact = delivery(path)
        row = []
        for item in ITEMS:
            wav = os.path.join(work, item + '.wav')
            # The chain alone with the ceiling: what vora-live delivers.
            r = run(['--settings', path, '--ceiling', str(ceiling), wav, out], work)['out']
            lufs, peak = r['integrated_lufs'], r['true_peak_dbtp']
            row.append((lufs, peak))
            check(abs(lufs - target) <= 1.0, '%s %s: %.2f LUFS, not within 1 LU of %g' % (name, item, lufs, target))
            check(peak <= ceiling, '%s %s: true peak %.2f above %g' % (name, item, peak, ceiling))
            # vora-process --preset: an Exact preset meets its target.
            r = run(['--preset', name, wav, out], work)
            if exact:
                check(abs(r['out']['integrated_lufs'] - target) <= 0.1 and r['target_reached'],
                      '--preset %s %s: %.2f LUFS' % (name, item, r['out']['integrated_lufs']))
            check(r['out']['true_peak_dbtp'] <= ceiling, '--preset %s %s: true peak above the ceiling' % (name, item))
        measured[name] = (target, ceiling, exact, row)

    table = ['| preset | target LUFS | ceiling dBTP | offline | ' + ' | '.join(ITEMS) + ' |',
             '|---|---|---|---|' + '---|' * len(ITEMS)]
    for name in PRESETS:
        target, ceiling, exact, row = measured[name]
        table.append('| %s | %g | %g | %s | ' % (name, target, ceiling, '--target' if exact else 'chain') +
                     ' | '.join('%.1f / %.1f' % cell for cell in row) + ' |')
    if printing:
        print('\n'.join(table))
    else:
        # Each cell within 0.2 of what was measured: the material's tools may round a little
        # differently from one version to the next.
        readme = open(os.path.join(source, 'README.md')).read().splitlines()
        for name in PRESETS:
            target, ceiling, exact, row = measured[name]
            lines = [l for l in readme if l.startswith('| %s | ' % name)]
            check(len(lines) == 1, 'README: no single table row for %s' % name)
            if len(lines) != 1:
                continue
            cells = [c.strip() for c in lines[0].strip('|').split('|')]
            check(float(cells[1]) == target and float(cells[2]) == ceiling and
                  cells[3] == ('--target' if exact else 'chain'), 'README row %s: %r' % (name, cells[:4]))
            for cell, (lufs, peak) in zip(cells[4:], row):
                a, b = (float(x) for x in cell.split('/'))
                check(abs(a - lufs) <= 0.2 and abs(b - peak) <= 0.2,
                      'README %s: %s, measured %.1f / %.1f' % (name, cell, lufs, peak))
        if failures:
            print('measured:\n' + '\n'.join(table))

    # Names, not paths; an unknown one lists those there are; one settings file at a time.
    wav = os.path.join(work, 'speech.wav')
    for args, says in ((['--preset', '../presets/podcast'], 'no preset'), (['--preset', 'nosuch'], 'presets: broadcast-r128'),
                       (['--preset', 'podcast', '--settings', os.path.join(source, 'presets', 'podcast.set')], 'not with --settings'),
                       (['--target', '-16x'], 'LUFS from -70 to 0')):
        p = subprocess.run([process, '--quiet'] + args + [wav, out], capture_output=True, text=True)
        check(p.returncode == 2 and says in p.stderr, '%s: status %d, %r' % (args, p.returncode, p.stderr))

    # The [Delivery] section is no unknown section to the settings check, even with --strict.
    p = subprocess.run([process, '--quiet', '--strict', '--preset', 'podcast', wav, out], capture_output=True, text=True)
    check(p.returncode == 0 and p.stderr == '', '--strict --preset podcast: status %d, %r' % (p.returncode, p.stderr))
    # Standard input can be read only once: no --target from it.
    with open(wav, 'rb') as f:
        p = subprocess.run([process, '--quiet', '--target', '-16', '-', out], stdin=f, capture_output=True, text=True)
    check(p.returncode == 2 and 'standard input' in p.stderr, '--target with IN -: status %d, %r' % (p.returncode, p.stderr))

    # A target the ceiling cannot allow is said so, in the report and its JSON.
    p = subprocess.run([process, '--quiet', '--target', '-4', '--report', '--report-json', os.path.join(work, 'r.json'),
                        os.path.join(work, 'pop.wav'), out], capture_output=True, text=True)
    r = json.load(open(os.path.join(work, 'r.json')))
    check(p.returncode == 0 and not r['target_reached'] and 'ceiling' in r['target_note'] and
          'target not reached' in p.stdout and r['out']['true_peak_dbtp'] <= -1.0, 'target -4: %r %r' % (p.stdout, r))

    # --target -16 on five different files (one of them quiet, mono, at 48 kHz).
    for item in ITEMS + ['quiet48k']:
        r = run(['--target', '-16', os.path.join(work, item + '.wav'), out], work)
        lufs, peak = ffmpeg(out)
        print('--target -16 %-10s gain %+6.2f dB: ours %.2f LUFS %.2f dBTP, ffmpeg %.1f LUFS %.1f dBTP' %
              (item, r['target_gain_db'], r['out']['integrated_lufs'], r['out']['true_peak_dbtp'], lufs, peak))
        check(r['target_reached'] and abs(r['out']['integrated_lufs'] + 16) <= 0.1, '--target -16 %s: ours' % item)
        check(abs(lufs + 16) <= 0.1, '--target -16 %s: ffmpeg %.1f LUFS' % (item, lufs))
        check(peak <= -1.0, '--target -16 %s: ffmpeg true peak %.1f' % (item, peak))

sys.exit(1 if failures else 0)
