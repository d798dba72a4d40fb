// The page: meters and events through /events, control through /control with the token.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const METERS = [
    ['Input', 'in_peak_dbfs', 'peak'],
    ['AGC', 'agc_gr_db', 'gr'],
    ['HF', 'band_gr_db', 'gr', 0],
    ['Mid1', 'band_gr_db', 'gr', 1],
    ['Mid2', 'band_gr_db', 'gr', 2],
    ['Bass', 'band_gr_db', 'gr', 3],
    ['Limiter', 'limiter_gr_db', 'gr'],
    ['Output', 'out_peak_dbfs', 'peak'],
  ];
  const SWITCHES = ['EQ Bypass', 'AGC Bypass', 'Comp Bypass', 'Limit Bypass'];
  const rows = [];
  for (const m of METERS) {
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = m[0];
    const bar = document.createElement('div');
    bar.className = 'bar ' + (m[2] === 'peak' ? 'pair' : 'gr');
    const fills = m[2] === 'peak' ? [document.createElement('i'), document.createElement('i')] : [document.createElement('i')];
    fills.forEach((f) => bar.appendChild(f));
    const value = document.createElement('span');
    value.className = 'value';
    value.textContent = '–';
    $('meters').append(name, bar, value);
    rows.push({ m, fills, value });
  }
  // dBFS -60..0 as 0..100 %; reductions 0..20 dB.
  const peakPct = (db) => (db === null ? 0 : Math.max(0, Math.min(100, (db + 60) / 60 * 100)));
  const grPct = (db) => (db === null ? 0 : Math.max(0, Math.min(100, db / 20 * 100)));
  const fmt = (v, unit) => (v === null || v === undefined ? '–' : v.toFixed(1) + (unit ? ' ' + unit : ''));

  function showMeters(s) {
    for (const r of rows) {
      const [, key, kind, index] = r.m;
      let v = s[key];
      if (kind === 'peak') {
        r.fills[0].style.width = peakPct(v ? v[0] : null) + '%';
        r.fills[1].style.width = peakPct(v ? v[1] : null) + '%';
        v = v ? (v[0] === null ? v[1] : v[1] === null ? v[0] : Math.max(v[0], v[1])) : null;
        r.value.textContent = fmt(v);
      } else {
        if (index !== undefined) v = v ? v[index] : null;
        r.fills[0].style.width = grPct(v) + '%';
        r.value.textContent = fmt(v);
      }
    }
    $('gate').classList.toggle('lit', s.gate_pct > 50);
    $('gatePct').textContent = s.gate_pct === null ? '–' : s.gate_pct + ' %';
    $('lufs').textContent = fmt(s.short_term_lufs, 'LUFS');
    $('integrated').textContent = fmt(s.integrated_lufs, 'LUFS');
    $('truePeak').textContent = fmt(s.true_peak_dbtp, 'dBTP') + (s.true_peak_max_dbtp === null ? '' : ' (max ' + fmt(s.true_peak_max_dbtp) + ')');
    const op = s.out_peak_dbfs;
    $('peak').textContent = op ? fmt(op[0] === null ? op[1] : Math.max(op[0], op[1] === null ? -999 : op[1]), 'dBFS') : '–';
    $('clips').textContent = s.clips;
    $('queue').textContent = s.queue === null ? '–' : s.queue + ' blocks';
    $('pads').textContent = s.pads + ' / ' + s.drops;
    $('outages').textContent = s.outages;
    const alarms = s.alarms || [];
    $('alarms').textContent = alarms.length ? alarms.join(', ').replace(/_/g, ' ') : 'none';
    $('alarms').className = alarms.length ? 'alarm' : '';
    $('state').textContent = s.on_air ? 'on air' : 'off air';
    $('state').className = 'state ' + (s.on_air ? 'on' : 'off');
    $('capture').textContent = s.capture;
    $('output').textContent = s.output;
    $('rate').textContent = s.rate + ' Hz';
    $('settings').textContent = s.settings || 'defaults';
    $('control').hidden = !s.control;
    for (const b of document.querySelectorAll('#switches button')) {
      const on = s.bypass && s.bypass[b.dataset.key];
      b.classList.toggle('on', !!on);
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
  }

  function addEvent(e) {
    const li = document.createElement('li');
    const t = document.createElement('span');
    t.className = 't';
    t.textContent = (e.time || '').replace('T', ' ').replace('Z', '');
    li.append(t, document.createTextNode(e.text || e.type));
    if (e.type === 'alarm_raised') li.className = 'alarm';
    const list = $('events');
    list.insertBefore(li, list.firstChild);
    while (list.children.length > 100) list.removeChild(list.lastChild);
  }

  let bypass = {};
  function connect() {
    const source = new EventSource('events');
    source.onmessage = (message) => {
      let e;
      try { e = JSON.parse(message.data); } catch (_) { return; }
      if (e.type === 'meters') { bypass = e.bypass || {}; showMeters(e); } else addEvent(e);
    };
    source.onerror = () => {
      $('state').textContent = 'no connection';
      $('state').className = 'state off';
    };
  }

  let token = '';
  async function control(path) {
    try {
      const r = await fetch('control/' + path, { method: 'POST', headers: { Authorization: 'Bearer ' + token } });
      const a = await r.json();
      $('answer').textContent = a.ok ? 'done' : 'refused: ' + a.reason;
    } catch (err) {
      $('answer').textContent = 'failed: ' + err;
    }
  }
  for (const key of SWITCHES) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = key;
    b.dataset.key = key;
    b.onclick = () => control('bypass?switch=' + encodeURIComponent(key) + '&on=' + (bypass[key] ? 0 : 1));
    $('switches').appendChild(b);
  }
  $('tokenForm').onsubmit = (ev) => {
    ev.preventDefault();
    token = $('token').value;
    $('controls').hidden = token === '';
  };
  $('loadForm').onsubmit = (ev) => {
    ev.preventDefault();
    control('load?name=' + encodeURIComponent($('loadName').value));
  };
  $('setForm').onsubmit = (ev) => {
    ev.preventDefault();
    control('set?key=' + encodeURIComponent($('setKey').value) + '&position=' + encodeURIComponent($('setPos').value));
  };
  // A token in the address's fragment (never sent to the server with the page): #token=...
  const m = /(?:^|[#&])token=([^&]+)/.exec(location.hash);
  if (m) {
    token = decodeURIComponent(m[1]);
    $('token').value = token;
    $('controls').hidden = false;
  }
  $('control').hidden = true;
  connect();
})();
