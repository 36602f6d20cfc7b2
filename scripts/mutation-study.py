#!/usr/bin/python3
"""How much of what the native tests catch the real-mode comparisons catch too.

    python3 scripts/mutation-study.py [--mutants 255] [--seed 30] [--work build-mutation] [--program-seconds 120]
                                      [--report | --rejudge]

Makes faults in the device program (app/ optics/ host/ exif/), one at a time: a comparison or
logical operator turned round, an arithmetic operator swapped, a number moved by one, a `!` or a
`true` turned. The candidate places are every such token outside comments, strings and the
preprocessor's lines; the seed shuffles them, and the first MUTANTS that compile are taken, so the
same seed on the same sources makes the same faults. For each fault:

  - the native tests: every test program of the label `unit`, built with the fault (a build
    without the real-mode runners, so that none of them runs lumivard.com), each run whole,
    stopping at its first failure; the fault is caught when one fails;
  - the real-mode comparisons: lumivard.com built with the fault, run by lumivard-x86 on the
    scripts of x86_runner_test's SameAsNative against a lumivard built without it, up to the
    first that fails; the fault is caught when one script's trace or picture differs, or a run
    fails.

A native test program that runs past CTest's time for a case (120 s, or --program-seconds) has
caught it; a shorter time makes a study of faults that loop quicker.

Each fault's outcome is a line of WORK/outcomes.tsv as soon as it is known, and a run that is
stopped takes up where it was when started again with the same seed and count; --report gives
the figures of the faults judged so far, and --rejudge judges again, with the tests as the tree has
them now, the faults the comparisons missed (after a comparison script is added, say). The last lines
printed are the figures, and the faults that the native tests catch and the comparisons miss.
The sources are copied into WORK/source first: the tree itself is never changed.
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEVICE_FOLDERS = ['app', 'optics', 'host', 'exif']

# (pattern, replacement, name); a pattern matches a token where the code has it, and the
# replacement is what the fault puts there.
OPERATORS = [
    (r'(?<![<>=!&|+\-*/%^])<(?![<=])', '<=', '< to <='),
    (r'(?<![<>=!])<=', '<', '<= to <'),
    (r'(?<![<>=\-])>(?![>=])', '>=', '> to >='),
    (r'(?<![<>=!])>=', '>', '>= to >'),
    (r'==', '!=', '== to !='),
    (r'!=', '==', '!= to =='),
    (r'&&', '||', '&& to ||'),
    (r'\|\|', '&&', '|| to &&'),
    (r'(?<=[\w)\]] )\+(?= [\w(])', '-', '+ to -'),
    (r'(?<=[\w)\]] )-(?= [\w(])', '+', '- to +'),
    (r'(?<=[\w)\]] )\*(?= [\w(])', '/', '* to /'),
    (r'(?<=[\w)\]] )/(?= [\w(])', '*', '/ to *'),
    (r'\+\+', '--', '++ to --'),
    (r'(?<=[\w)\]] )<<(?= [\w(])', '>>', '<< to >>'),
    (r'(?<=[\w)\]] )>>(?= [\w(])', '<<', '>> to <<'),
    (r'(?<=[\w)\]] )&(?= [\w(])', '|', '& to |'),
    (r'(?<=[\w)\]] )\|(?= [\w(])', '&', '| to &'),
    (r'\btrue\b', 'false', 'true to false'),
    (r'\bfalse\b', 'true', 'false to true'),
    (r'!(?=[\w(])', '', '! dropped'),
    (r'(?<![\w.])(\d+)(?![\w.])', None, 'number + 1'),
]


def device_sources(tree):
    sources = []
    for folder in DEVICE_FOLDERS:
        for name in sorted(os.listdir(os.path.join(tree, folder))):
            if name.endswith(('.cpp', '.h')):
                sources.append(os.path.join(folder, name))
    return sources


def code_of(line, in_comment):
    """The line with comments, strings and characters blanked out, and whether a block comment
    goes on after it."""
    out = []
    i = 0
    while i < len(line):
        if in_comment:
            end = line.find('*/', i)
            if end < 0:
                out.append(' ' * (len(line) - i))
                return ''.join(out), True
            out.append(' ' * (end + 2 - i))
            i = end + 2
            in_comment = False
        elif line.startswith('//', i):
            out.append(' ' * (len(line) - i))
            break
        elif line.startswith('/*', i):
            in_comment = True
        elif line[i] in '"\'':
            quote = line[i]
            j = i + 1
            while j < len(line) and line[j] != quote:
                j += 2 if line[j] == '\\' else 1
            out.append(' ' * (min(j + 1, len(line)) - i))
            i = j + 1
        else:
            out.append(line[i])
            i += 1
    return ''.join(out), in_comment


def candidates(tree):
    """Every place a fault can be made: (file, line number, column, length, replacement, name)."""
    places = []
    for source in device_sources(tree):
        with open(os.path.join(tree, source), encoding='utf-8') as file:
            lines = file.read().split('\n')
        in_comment = False
        for number, line in enumerate(lines):
            code, in_comment = code_of(line, in_comment)
            stripped = code.strip()
            if not stripped or stripped.startswith('#') or 'static_assert' in code or 'template' in code:
                continue
            for pattern, replacement, name in OPERATORS:
                for found in re.finditer(pattern, code):
                    text = found.group(0)
                    if replacement is None:
                        value = int(text)
                        new = str(value + 1)
                    else:
                        new = replacement
                    places.append((source, number, found.start(), len(text), new, name))
    return places


def run(command, log, timeout=None, cwd=ROOT, env=None):
    with open(log, 'a') as out:
        out.write('$ ' + ' '.join(command) + '\n')
        out.flush()
        try:
            return subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, timeout=timeout, cwd=cwd,
                                  env=env).returncode
        except subprocess.TimeoutExpired:
            out.write('(ended after %d s)\n' % timeout)
            return -1


def copy_sources(source):
    listed = subprocess.run(['git', 'ls-files', '-z'], cwd=ROOT, check=True, capture_output=True).stdout
    for name in listed.decode().split('\0'):
        if not name or not os.path.isfile(os.path.join(ROOT, name)):
            continue
        target = os.path.join(source, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(ROOT, name), target)


def unit_programs(build):
    """The test programs whose cases carry the label unit, as CTest lists them."""
    listed = subprocess.run(['ctest', '--test-dir', build, '-L', '^unit$', '--show-only=json-v1'],
                            check=True, capture_output=True, text=True).stdout
    programs = []
    for test in json.loads(listed)['tests']:
        program = test['command'][0]
        # GoogleTest's programs, built here; a check that is a script (the docs' time limits) is
        # no test of the device program.
        if program.startswith(os.path.join(build, 'tests') + os.sep) and program not in programs:
            programs.append(program)
    return programs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--mutants', type=int, default=255)
    parser.add_argument('--seed', type=int, default=30)
    parser.add_argument('--work', default=os.path.join(ROOT, 'build-mutation'))
    parser.add_argument('--program-seconds', type=int, default=120,
                        help='how long a native test program may run before it counts as having caught the fault')
    parser.add_argument('--report', action='store_true', help='the figures of the faults judged so far, and nothing run')
    parser.add_argument('--rejudge', action='store_true',
                        help='judge again, with the tests as the tree has them now, the faults the native tests catch '
                             'and the comparisons miss (the device program must be as it was)')
    arguments = parser.parse_args()
    work = os.path.abspath(arguments.work)
    source = os.path.join(work, 'source')
    reference = os.path.join(work, 'reference')
    mutant = os.path.join(work, 'mutant')
    log = os.path.join(work, 'study.log')
    os.makedirs(work, exist_ok=True)
    environment = dict(os.environ, TMPDIR=os.path.join(work, 'tmp'))
    os.makedirs(environment['TMPDIR'], exist_ok=True)
    jobs = os.environ.get('CMAKE_BUILD_PARALLEL_LEVEL', '2')

    # A fault that a study stopped in the middle of is taken out of the copy first.
    pending = os.path.join(work, 'pending')
    if os.path.isdir(pending) and os.path.isdir(source):
        for folder, _, names in os.walk(pending):
            for name in names:
                kept_copy = os.path.join(folder, name)
                shutil.copyfile(kept_copy, os.path.join(source, os.path.relpath(kept_copy, pending)))
        shutil.rmtree(pending)
    if arguments.rejudge:
        for folder in DEVICE_FOLDERS:
            if subprocess.run(['diff', '-r', '-q', os.path.join(ROOT, folder), os.path.join(source, folder)],
                              capture_output=True).returncode != 0:
                sys.exit('mutation-study: %s/ is not as it was when the faults were made: start a new --work' % folder)
        copy_sources(source)
        os.remove(os.path.join(reference, 'tests', 'x86_runner_test'))
    if not os.path.isdir(source):
        copy_sources(source)
    common = ['-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g0 -DNDEBUG',
              '-DLUMIVARD_BENCH=OFF', '-DLUMIVARD_DOSBOX=OFF', '-DLUMIVARD_WEB=OFF',
              '-DLUMIVARD_WINDOW_TESTS=OFF']
    # The reference: lumivard, lumivard-x86 and the comparisons, without the fault, built once.
    if not os.path.exists(os.path.join(reference, 'tests', 'x86_runner_test')):
        print('mutation-study: building the reference in ' + reference, file=sys.stderr)
        if (run(['cmake', '-S', source, '-B', reference] + common, log) != 0 or
                run(['cmake', '--build', reference, '-j', jobs, '--target', 'x86_runner_test', 'lumivard',
                     'lumivard-x86', 'lumivard_com', 'sample_card'], log) != 0):
            sys.exit('mutation-study: the reference did not build (' + log + ')')
    if not os.path.exists(os.path.join(mutant, 'CMakeCache.txt')):
        if run(['cmake', '-S', source, '-B', mutant, '-DLUMIVARD_X86=OFF'] + common, log) != 0:
            sys.exit('mutation-study: the mutants\' build could not be configured (' + log + ')')
    com = os.path.join(reference, 'realmode', 'lumivard.com')
    kept = {name: open(com.replace('.com', name), 'rb').read() for name in ('.com', '.map')}

    places = candidates(source)
    random.Random(arguments.seed).shuffle(places)
    outcomes_path = os.path.join(work, 'outcomes.tsv')
    done = {}
    if os.path.exists(outcomes_path):
        with open(outcomes_path) as file:
            for line in file:
                fields = line.rstrip('\n').split('\t')
                done[int(fields[0])] = fields

    if arguments.report:
        report(done, arguments)
        return
    if arguments.rejudge:
        done = {number: fields for number, fields in done.items() if not (fields[5] == 'caught' and fields[6] != 'caught')}
        with open(outcomes_path, 'w') as file:
            for _, fields in sorted(done.items()):
                file.write('\t'.join(fields) + '\n')
    taken = 0
    for place_number, (path, line_number, column, length, new, name) in enumerate(places):
        if taken >= arguments.mutants:
            break
        if place_number in done:
            if done[place_number][5] != 'no build':
                taken += 1
            continue
        file_path = os.path.join(source, path)
        with open(file_path, encoding='utf-8') as file:
            original = file.read()
        lines = original.split('\n')
        line = lines[line_number]
        lines[line_number] = line[:column] + new + line[column + length:]
        where = '%s:%d: %s (%s)' % (path, line_number + 1, name, line.strip())
        started = time.monotonic()
        # The source as it was, kept until it is put back: a study killed in the middle of a
        # fault would otherwise leave it in the copy, and judge every later fault on top of it.
        os.makedirs(os.path.dirname(os.path.join(pending, path)), exist_ok=True)
        shutil.copyfile(file_path, os.path.join(pending, path))
        with open(file_path, 'w', encoding='utf-8') as file:
            file.write('\n'.join(lines))
        try:
            if run(['cmake', '--build', mutant, '-j', jobs], log) != 0:
                verdict = ['no build', '', '']
            else:
                taken += 1
                verdict = judge(mutant, reference, com, kept, log, environment, arguments.program_seconds)
        finally:
            with open(file_path, 'w', encoding='utf-8') as file:
                file.write(original)
            shutil.rmtree(pending)
            for suffix, data in kept.items():
                with open(com.replace('.com', suffix), 'wb') as file:
                    file.write(data)
        fields = [str(place_number), path, str(line_number + 1), name, line.strip()] + verdict
        with open(outcomes_path, 'a') as file:
            file.write('\t'.join(fields) + '\n')
        done[place_number] = fields
        if verdict[0] != 'no build':
            print('mutation-study: %d/%d %s: native %s, real-mode %s (%.0f s)' %
                  (taken, arguments.mutants, where, verdict[0], verdict[1], time.monotonic() - started),
                  file=sys.stderr, flush=True)
    # The mutants' build back to the sources as they are.
    run(['cmake', '--build', mutant, '-j', jobs], log)
    report(done, arguments)


def judge(mutant, reference, com, kept, log, environment, program_seconds):
    """[native verdict, real-mode verdict, the first test that caught it]."""
    caught_by = ''
    for program in unit_programs(mutant):
        status = run(['bash', '-c', 'ulimit -v 8000000; exec "$0" --gtest_fail_fast --gtest_brief=1', program],
                     log, timeout=program_seconds, env=environment)
        if status != 0:
            caught_by = os.path.basename(program)
            break
    native = 'caught' if caught_by else 'missed'
    for suffix in kept:
        shutil.copyfile(os.path.join(mutant, 'realmode', 'lumivard' + suffix), com.replace('.com', suffix))
    status = run([os.path.join(reference, 'tests', 'x86_runner_test'), '--gtest_filter=Scripts/SameAsNative.*',
                  '--gtest_fail_fast', '--gtest_brief=1'], log, timeout=900, env=environment)
    return [native, 'caught' if status != 0 else 'missed', caught_by]


def report(done, arguments):
    built = [fields for _, fields in sorted(done.items()) if fields[5] != 'no build']
    built = built[:arguments.mutants]
    native = [fields for fields in built if fields[5] == 'caught']
    both = [fields for fields in native if fields[6] == 'caught']
    for fields in native:
        if fields[6] != 'caught':
            print('mutation-study: the comparisons miss %s:%s: %s (%s), which %s catches' %
                  (fields[1], fields[2], fields[3], fields[4], fields[7]))
    share = 100.0 * len(both) / len(native) if native else 0.0
    print('mutation-study: %d faults (seed %d): the native tests catch %d; the real-mode comparisons '
          'catch %d of those (%.1f %%)' % (len(built), arguments.seed, len(native), len(both), share))


if __name__ == '__main__':
    main()
