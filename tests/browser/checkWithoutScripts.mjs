// Opens a report of many hosts in headless Chromium with scripts disabled, as a mail preview or a
// page under a content security policy shows it, and checks that every panel's verdict and
// detail can be read: each panel holds its heading and its detail, a tab or a host's name in the
// overview shows its panel (as the link's target) with the heading on screen, and in print
// every panel shows with its detail; the run's notes (a merged report has some) are reached from
// the link at the top and show in print. Then, with scripts, that a panel shown holds the same
// text as without them, also when it is shown as the address's target (as a template that
// switches panels by `:target` shows it), and that a click on a host's name brings its heading
// on screen.
// Usage: node checkWithoutScripts.mjs REPORT.html HOSTS (a report of more than 20 hosts, whose
// panels past the first hold their details until shown)
// Exit status: 0 passed, 1 a check failed (the reason on stderr), 77 the browser cannot start.
import { checkInChromium, headingOnScreen, newChecks } from './launchChromium.mjs';
import { pathToFileURL } from 'node:url';

const [report, hostsText] = process.argv.slice(2);
const hosts = Number(hostsText);
if (!report || !(hosts > 1)) {
  console.error('usage: node checkWithoutScripts.mjs REPORT.html HOSTS');
  process.exit(2);
}
const pageUrl = pathToFileURL(report).href;
const checks = newChecks();
const { check } = checks;

// Per panel: whether it is laid out, its host's name and verdict, and its text beyond the heading.
const panelsRead = (page) => page.locator("[role='tabpanel']").evaluateAll((panels) =>
  panels.map((panel) => {
    const heading = panel.querySelector('.host-heading');
    return {
      shown: getComputedStyle(panel).display !== 'none',
      name: heading?.querySelector('.host-name')?.textContent,
      verdict: heading?.querySelector('.verdict')?.textContent,
      detail: panel.innerText.slice(heading ? heading.innerText.length : 0)
        .replace(/\s+/g, ' ').trim(),
    };
  }));
const shownPanels = async (page) =>
  (await panelsRead(page)).map((panel, i) => (panel.shown ? i : -1)).filter((i) => i >= 0);
// Whether the notes' heading is within the window and nothing covers it.
const notesOnScreen = (page) => page.locator('#run-notes h2').evaluate((h) => {
  const box = h.getBoundingClientRect();
  return box.top >= 0 && box.bottom <= window.innerHeight &&
    h.contains(document.elementFromPoint(box.left + 4, box.top + box.height / 2));
});
// Tabs near the start, the middle and the end.
const probes = [1, Math.floor(hosts / 2), hosts - 1];
// A row on the overview's first page (a large overview shows 50 rows at a time).
const row = Math.min(hosts - 2, 40);

await checkInChromium('report read without scripts', async (browser) => {
  const plain = await (await browser.newContext({ javaScriptEnabled: false })).newPage();
  await plain.goto(pageUrl);
  check(await plain.locator("[role='tabpanel']").count() === hosts, `${hosts} panels`);
  check(await plain.locator('#panel-details').count() === 0, 'no details held as data');
  const names = await plain.locator("[role='tab']").allInnerTexts();

  // A tab, and a host's name in the overview, show their panel alone, its detail readable.
  for (const n of probes) {
    await plain.locator("[role='tab']").nth(n).click();
    check(JSON.stringify(await shownPanels(plain)) === `[${n}]`,
          `a click on tab ${n} shows its panel alone, found ${await shownPanels(plain)}`);
    const read = (await panelsRead(plain))[n];
    check(read.name === names[n] && read.verdict && read.detail.length > 0,
          `panel ${n} shows ${names[n]}, its verdict and its detail: ${JSON.stringify(read)}`);
  }
  await plain.locator('#overview a.overview-host').nth(row).click();
  check(JSON.stringify(await shownPanels(plain)) === `[${row}]`,
        `a click on a host's name shows its panel, found ${await shownPanels(plain)}`);
  check(await headingOnScreen(plain, row), 'and its heading is on screen');

  // The run's notes, a link away from the top of the page.
  await plain.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  await plain.locator('.run-notes-link a').click();
  check(await notesOnScreen(plain), 'the link at the top brings the notes on screen');

  // In print every panel shows, with its verdict and its detail, and the notes.
  await plain.emulateMedia({ media: 'print' });
  check(await plain.locator('#run-notes').isVisible() &&
        !(await plain.locator('.run-notes-link').isVisible()), 'print: the notes show, not the link');
  const printed = await panelsRead(plain);
  const unread = printed.map((panel, i) => (panel.shown && panel.name === names[i] &&
    panel.verdict && panel.detail.length > 0 ? -1 : i)).filter((i) => i >= 0);
  check(unread.length === 0, `print: every panel shows its verdict and detail, not ${unread}`);

  // With scripts a panel is built when shown as the address's target (as a template that
  // switches panels by `:target` shows it), on opening and on a change of the address.
  const scripted = await browser.newPage();
  await scripted.goto(`${pageUrl}#tab${probes[0]}`);
  const held = (n) => scripted.locator(`#tab${n} > noscript.panel-detail`).count();
  check(await held(probes[0]) === 0 && await held(probes[1]) === 1,
        `with scripts: panel ${probes[0]}, the address's target, is built, and only it`);
  await scripted.evaluate((n) => { location.hash = `#tab${n}`; }, probes[1]);
  await scripted.waitForFunction((n) => !document.querySelector(`#tab${n} > noscript`), probes[1]);
  await scripted.locator('#overview a.overview-host').nth(row).click();
  check(await headingOnScreen(scripted, row),
        `with scripts: a click on host ${row}'s name brings its heading on screen`);
  await scripted.locator('.run-notes-link a').click();
  check(await notesOnScreen(scripted), 'with scripts: the link brings the notes on screen');
  // Printed, every panel reads as it does without scripts.
  await scripted.emulateMedia({ media: 'print' });
  await scripted.waitForFunction(() => !document.querySelector('noscript.panel-detail'));
  const all = await panelsRead(scripted);
  const differ = all.map((panel, i) => (panel.detail === printed[i].detail ? -1 : i))
    .filter((i) => i >= 0);
  check(differ.length === 0, `with scripts: every printed panel reads as without, not ${differ}`);
}, checks);
