#!/usr/bin/env python3
"""Writes the structure-aware seeds of the project loader's fuzz target into
fuzz/corpus/project_loader: archives whose shape the loader must survive (deep nesting, too
many tracks, names that look like drive letters, entries that share their bytes, bombs), so
the fuzzer starts from the structures that once broke it instead of finding them by chance.
Run it again after changing it; the seeds are committed."""
import io
import json
import os
import struct
import zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'project_loader')


def wav(frames=8):
    data = b'\x01\x00\xff\xff' * frames
    return (b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' +
            struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) + b'data' + struct.pack('<I', len(data)) + data)


def track(i, path='take.wav', **extra):
    t = {'id': i, 'name': 'Track %d' % (i + 1), 'volume': 1.0, 'pan': 0.0, 'isMuted': False,
         'isSoloed': False, 'latencyCorrection': 0, 'audioFilePath': path}
    t.update(extra)
    return t


def archive(entries, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', method) as z:
        for name, content in entries:
            z.writestr(name, content)
    return out.getvalue()


def document(tracks, bpm=120, raw=None):
    return raw if raw is not None else json.dumps({'bpm': bpm, 'tracks': tracks}, separators=(',', ':'))


def nested(depth):
    return '[' * depth + ']' * depth


def overlapping(base):
    """The archive `base` with its last entry's directory record repeated under another name:
    two names for one stream of data."""
    end = base.rindex(b'PK\x05\x06')
    start = struct.unpack('<I', base[end + 16:end + 20])[0]
    last = base.rindex(b'PK\x01\x02', start, end)
    record = bytearray(base[last:end])
    name_length = struct.unpack('<H', record[28:30])[0]
    record[46 + name_length - 5] ^= 0x01  # another name of the same length
    eocd = bytearray(base[end:])
    count = struct.unpack('<H', eocd[10:12])[0] + 1
    eocd[8:12] = struct.pack('<HH', count, count)
    eocd[12:16] = struct.pack('<I', end - start + len(record))
    return base[:end] + bytes(record) + bytes(eocd)


def seeds():
    take = wav()
    yield 'eight_tracks', archive([('project.json', document([track(i, 'take.wav' if i < 2 else None) for i in range(8)])),
                                   ('take.wav', take)])
    yield 'deep_path', archive([('project.json', '{"bpm":120,"tracks":[' +
                                 json.dumps(track(0))[:-1].replace('"take.wav"', nested(3000)) + '}]}')])
    yield 'deep_unknown_key', archive([('project.json', '{"bpm":120,"x":' + nested(3000) + ',"tracks":[]}')])
    yield 'deep_objects', archive([('project.json', '{"bpm":120,"tracks":[' + '{"a":' * 2000 + '1' + '}' * 2000 + ']}')])
    yield 'many_tracks', archive([('project.json', document([track(i) for i in range(150)])), ('take.wav', take)])
    yield 'path_not_a_string', archive([('project.json', document([track(0, 5), track(1, {'a': [1]}), track(2, [])]))])
    yield 'drive_letter_names', archive([('project.json', document([track(0, '1:23 intro.wav'), track(1, 'B:side.wav')])),
                                         ('1:23 intro.wav', take), ('B:side.wav', take)])
    yield 'overlapping_entries', overlapping(archive([('project.json', document([track(0, 'a.wav'), track(1, 'b.wav')])),
                                                      ('a.wav', b'\0' * 60000)]))
    yield 'bzip2_bomb', archive([('project.json', document([track(0, 'big.wav')])), ('big.wav', b'\0' * (8 << 20))],
                                zipfile.ZIP_BZIP2)
    yield 'stored_entries', archive([('project.json', document([track(0)])), ('take.wav', take)], zipfile.ZIP_STORED)
    yield 'file_and_folder', archive([('project.json', document([track(0, 'take')])), ('take', take), ('take/a.wav', take)])


for name, data in seeds():
    with open(os.path.join(HERE, name + '.otx'), 'wb') as f:
        f.write(data)
    print('%-22s %6d bytes' % (name, len(data)))
