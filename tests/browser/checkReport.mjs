// Opens a report in headless Chromium and checks what a reader sees: the first tab and its panel
// are the open ones, a click on the second tab shows its panel, and the page asks the network
// for nothing. Given texts of the two panels (such as a host's verdict), each must be on screen
// exactly while its panel is open. The screenshot shows the page after the click.
// With --overview EXPECTED (JSON: {"counts": {"given": n, "checked": n, "lor": n, "pex": n or
// null, "notqualified": n, "failed": n}, "rows": [[host, release, LOR, PEX, not qualified,
// why not], ...], "outcomes": [per tab "qualified", "notqualified" or "failed"], "verdicts": [per
// tab the verdict its panel heading names], "filter": text, "ageBand": true or false,
// "panelsAsData": whether the page holds the panels' details unbuilt until shown}) it also
// checks the overview above the tabs: its counts and rows in the tabs' order, each count as a
// chip that shows only its rows, a click on a host's name (its heading brought on screen, also
// below a sticky header), the filter box, sorting by a column,
// a large overview a page at a time (next, previous, show all, sorted), each tab's outcome by
// colour and sign, the tab strip as one column beside the panels, every
// panel's heading, the list-age band, and printing (every panel under its heading with its
// detail, also when printed to PDF without being opened);
// --overview-shot PATH keeps a screenshot of the overview.
// Usage: node checkReport.mjs REPORT.html SCREENSHOT.png [FIRST_PANEL_TEXT SECOND_PANEL_TEXT]
//        [--overview EXPECTED --overview-shot PATH]
// Exit status: 0 passed, 1 a check failed (the reason on stderr), 77 the browser cannot start.
import { checkInChromium, headingOnScreen, newChecks } from './launchChromium.mjs';
import { pathToFileURL } from 'node:url';

const positional = [];
const options = {};
for (let args = process.argv.slice(2); args.length;) {
  const arg = args.shift();
  if (arg.startsWith('--')) options[arg.slice(2)] = args.shift();
  else positional.push(arg);
}
const [report, screenshot, firstText, secondText] = positional;
if (!report || !screenshot || (firstText === undefined) !== (secondText === undefined) ||
    Object.values(options).includes(undefined)) {
  console.error(
    'usage: node checkReport.mjs REPORT.html SCREENSHOT.png [FIRST_PANEL_TEXT SECOND_PANEL_TEXT] ' +
    '[--overview EXPECTED --overview-shot PATH]');
  process.exit(2);
}
const expectedOverview = options.overview ? JSON.parse(options.overview) : undefined;

const checks = newChecks();
const { check } = checks;
// Shown means laid out, whatever the panel holds.
const shown = (page, id) =>
  page.locator(id).evaluate((e) => getComputedStyle(e).display !== 'none');
// The text on screen (hidden panels have none), blanks and line ends folded to one blank, in
// lower case (the page's style sets the badges in capitals).
const onScreen = async (page) =>
  (await page.locator('body').innerText()).replace(/\s+/g, ' ').toLowerCase();
const checkShownText = async (page, shownText, hiddenText, when) => {
  if (shownText === undefined) return;
  const text = await onScreen(page);
  check(text.includes(shownText.toLowerCase()), `${when}: "${shownText}" is on screen`);
  check(!text.includes(hiddenText.toLowerCase()), `${when}: "${hiddenText}" is not on screen`);
};
// The texts of the overview's rows as shown, in lower case, blanks folded.
const rowTexts = (page) => page.locator('#overview tbody tr').evaluateAll((rows) =>
  rows.map((row) => Array.from(row.cells, (cell) =>
    cell.innerText.replace(/\s+/g, ' ').trim().toLowerCase())));
const visibleRowHosts = (page) => page.locator('#overview tbody tr').evaluateAll((rows) =>
  rows.filter((row) => getComputedStyle(row).display !== 'none')
    .map((row) => row.getAttribute('data-host')));

async function checkOverview(page, expected, overviewShot) {
  const tabs = page.locator("[role='tab']");
  const tabNames = await tabs.allInnerTexts();
  check(await shown(page, '#overview'), 'the overview shows');
  for (const [kind, number] of Object.entries(expected.counts)) {
    const counter = page.locator(`#overview [data-count='${kind}'] .overview-number`);
    if (number === null) {
      check(await counter.count() === 0, `no count of "${kind}"`);
    } else {
      const text = await counter.count() === 1 ? await counter.innerText() : 'none';
      check(text === String(number), `count of "${kind}" is ${number}, found ${text}`);
    }
  }
  check(await page.locator('#overview .overview-bar > span').count() > 0, 'the bar has parts');

  // The band about an old list stands first on the page, above the overview.
  const band = page.locator('main > .hcl-age-band');
  if (expected.ageBand) {
    check(await band.count() === 1 && await band.isVisible(), 'the list-age band shows');
    check(/^the hcl is \d+ days old \(older than 90 days\)/.test(
      (await band.innerText()).toLowerCase().replace(/^\W+/, '')),
          `the band gives the age in days: ${await band.count() ? await band.innerText() : ''}`);
    check(await page.locator('main > :not(style)').first().evaluate(
      (e) => e.classList.contains('hcl-age-band')), 'the band comes first');
  } else {
    check(await band.count() === 0, 'no list-age band');
  }

  // Each tab shows its host's outcome by a sign, not only by colour; one colour per outcome.
  const marks = await page.locator("[role='tab']").evaluateAll((links) => links.map((link) => {
    const mark = getComputedStyle(link, '::before');
    return [mark.content, mark.backgroundColor];
  }));
  const signOf = { qualified: '"\u2713"', notqualified: '"\u2715"', failed: '"!"' };
  const colourOf = {};
  marks.forEach(([sign, colour], i) => {
    const outcome = expected.outcomes[i];
    check(sign === signOf[outcome], `tab ${i} (${outcome}) has the sign ${signOf[outcome]}, found ${sign}`);
    colourOf[outcome] = colourOf[outcome] || colour;
    check(colour === colourOf[outcome], `tab ${i} has the colour of "${outcome}"`);
  });
  const colours = Object.values(colourOf);
  check(new Set(colours).size === colours.length, `one colour per outcome: ${colours.join(' / ')}`);

  // Many tabs form one column of the same width beside the panels, scrolling on its own.
  if (tabNames.length > 8) {
    const boxes = await page.locator("[role='tab']").evaluateAll((links) =>
      links.map((link) => { const r = link.getBoundingClientRect(); return [r.left, r.width]; }));
    check(boxes.every(([left, width]) => left === boxes[0][0] && width === boxes[0][1]),
          'the tabs stand in one column');
    const strip = await page.locator('.nav-tabs').evaluate((list) => {
      const r = list.getBoundingClientRect();
      const panel = document.querySelector('.tab-content').getBoundingClientRect();
      return { right: r.right, height: r.height, scrolls: list.scrollHeight > list.clientHeight,
               panelLeft: panel.left, panelTop: panel.top, top: r.top };
    });
    check(strip.right <= strip.panelLeft + 1 && Math.abs(strip.top - strip.panelTop) < 2,
          'the tab list stands beside the panels');
    check(strip.scrolls && strip.height <= page.viewportSize().height,
          'the tab list scrolls within the window');
  }

  // Every panel starts with its host's name and verdict.
  const headings = await page.locator("[role='tabpanel']").evaluateAll((panels) => panels.map(
    (panel) => {
      const first = panel.firstElementChild;
      if (!first || !first.matches('h2.host-heading')) return null;
      return [first.querySelector('.host-name').textContent,
              first.querySelector('.verdict').textContent];
    }));
  headings.forEach((heading, i) => {
    check(JSON.stringify(heading) === JSON.stringify([tabNames[i], expected.verdicts[i]]),
          `panel ${i} starts with ${tabNames[i]}: ${expected.verdicts[i]}, found ${heading}`);
  });

  const hosts = await page.locator('#overview tbody tr').evaluateAll((rows) =>
    rows.map((row) => row.getAttribute('data-host')));
  check(JSON.stringify(hosts) === JSON.stringify(tabNames),
        `one row per tab in the tabs' order: ${hosts.join(' ')} / ${tabNames.join(' ')}`);
  const rows = await rowTexts(page);
  const wanted = expected.rows.map((row) => row.map((cell) => String(cell).toLowerCase()));
  check(JSON.stringify(rows) === JSON.stringify(wanted),
        `overview rows\n  found  ${JSON.stringify(rows)}\n  wanted ${JSON.stringify(wanted)}`);
  if (overviewShot) await page.locator('#overview').screenshot({ path: overviewShot });

  // A large overview shows a page of rows at a time; "Show all" shows every row, as the checks
  // below expect.
  const pageSize = Number(await page.locator('#overview').getAttribute('data-page-size'));
  if (pageSize) await checkPages(page, hosts, pageSize);

  // A host's name opens its tab.
  const last = tabNames.length - 1;
  await page.locator('#overview a.overview-host').nth(last).click();
  check(await shown(page, `#tab${last}`), 'a click on the last row\'s name shows its panel');
  check(!(await shown(page, '#tab0')), 'and hides the first');
  check(await page.locator("li.active > [role='tab']").getAttribute('href') === `#tab${last}`,
        'and makes its tab the active one');
  check(await headingOnScreen(page, last), `and brings the heading of panel ${last} on screen`);
  // Also below a header that stays at the top of the window, as a template's may.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.addStyleTag({ content: 'header { position: sticky; top: 0; z-index: 5; }' });
  await page.locator('#overview a.overview-host').nth(last - 1).click();
  check(await headingOnScreen(page, last - 1),
        `below a sticky header, a click brings the heading of panel ${last - 1} on screen`);
  await page.addStyleTag({ content: 'header { position: static; }' });

  // Each count is a chip that shows only its rows; a second click shows all again.
  const chip = (kind) => page.locator(`#overview [data-count='${kind}']`);
  for (const [kind, number] of Object.entries(expected.counts)) {
    if (number === null) continue;
    await chip(kind).click();
    const visibleRows = await visibleRowHosts(page);
    check(visibleRows.length === number,
          `the chip "${kind}" leaves ${number} rows, found ${visibleRows.length}`);
    check(await chip(kind).getAttribute('aria-pressed') === 'true', `the chip "${kind}" is pressed`);
    if (kind === 'failed') {
      const cells = (await rowTexts(page)).filter((row, i) => visibleRows.includes(hosts[i]))
        .map((row) => row[2]);
      check(cells.every((cell) => cell === 'failed'), 'failed rows read as failed');
    }
    await chip(kind).click();
    check((await visibleRowHosts(page)).length === hosts.length,
          `a second click on "${kind}" shows every row`);
  }

  // The filter narrows the rows to those holding its text, and an empty filter shows all.
  const filter = page.locator('#overview .overview-filter');
  check(await filter.isVisible(), 'the filter box shows');
  await filter.fill(expected.filter);
  const matching = hosts.filter((host, i) =>
    rows[i].join(' ').includes(expected.filter.toLowerCase()));
  const visible = await visibleRowHosts(page);
  check(matching.length > 0 && matching.length < hosts.length &&
        JSON.stringify(visible) === JSON.stringify(matching),
        `the filter "${expected.filter}" leaves ${matching.join(' ')}, found ${visible.join(' ')}`);
  await filter.fill('');
  check((await visibleRowHosts(page)).length === hosts.length, 'an empty filter shows every row');

  // A click on a heading sorts by its column, a second click the other way round.
  const column = await page.locator('#overview thead th').evaluateAll((heads) =>
    heads.findIndex((head) => head.getAttribute('data-sort') === 'number'));
  const heading = page.locator('#overview thead th').nth(column);
  const numbers = async () => (await rowTexts(page)).map((row) =>
    (row[column] === '' ? -1 : Number(row[column])));
  const ascending = (list) => list.every((n, i) => i === 0 || list[i - 1] <= n);
  await heading.click();
  check(ascending(await numbers()), `sorted up by "${await heading.innerText()}"`);
  await heading.click();
  check(ascending((await numbers()).reverse()), 'sorted down after a second click');
  if (pageSize) await checkSortedPages(page, hosts, pageSize, heading);

  // In print every panel shows, one after another, under its host's name.
  await page.emulateMedia({ media: 'print' });
  check(await shown(page, '#overview'), 'print: the overview shows');
  check(!(await shown(page, '.nav-tabs')), 'print: the tab list does not');
  const printed = await page.locator("[role='tabpanel']").evaluateAll((panels) => panels.map(
    (panel) => [getComputedStyle(panel).display !== 'none',
                panel.querySelector('.host-heading .host-name')?.innerText]));
  printed.forEach(([isShown, heading], i) => {
    check(isShown, `print: panel ${i} shows`);
    check(heading === tabNames[i], `print: panel ${i} is headed ${tabNames[i]}, found ${heading}`);
  });
  check((await headingOnly(page)).length === 0,
        `print: every panel holds its detail, not ${await headingOnly(page)}`);
  check((await visibleRowHosts(page)).length === hosts.length,
        `print: every row of the overview shows, found ${(await visibleRowHosts(page)).length}`);
  await page.emulateMedia({ media: 'screen' });
}

const pager = (page) => page.locator('#overview nav.overview-pages');
const pagerButton = (page, name) => pager(page).getByRole('button', { name });

// The first page of rows, the next, the previous and then every row, by the controls under
// the table; the keyboard reaches them.
async function checkPages(page, hosts, pageSize) {
  const firstPage = hosts.slice(0, pageSize);
  check(JSON.stringify(await visibleRowHosts(page)) === JSON.stringify(firstPage),
        `paged: only the first ${pageSize} rows show`);
  check(await pager(page).isVisible(), 'paged: the page controls show');
  const all = pagerButton(page, `Show all ${hosts.length} hosts`);
  check(await all.count() === 1, `paged: a button "Show all ${hosts.length} hosts"`);
  await pagerButton(page, 'Next page of hosts').click();
  check(JSON.stringify(await visibleRowHosts(page)) ===
        JSON.stringify(hosts.slice(pageSize, 2 * pageSize)), 'paged: the next page shows');
  check(await pager(page).innerText().then((t) => t.includes(
    `Hosts ${pageSize + 1}\u2013${Math.min(2 * pageSize, hosts.length)} of ${hosts.length}`)),
        'paged: the controls tell which rows show');
  await pagerButton(page, 'Previous page of hosts').focus();
  await page.keyboard.press('Enter');
  check(JSON.stringify(await visibleRowHosts(page)) === JSON.stringify(firstPage),
        'paged: the previous page shows again, asked from the keyboard');
  await all.click();
  check((await visibleRowHosts(page)).length === hosts.length, 'paged: "Show all" shows every row');
}

// Sorted while paged: the first page of the new order shows, and paging reaches every row.
async function checkSortedPages(page, hosts, pageSize, heading) {
  await pagerButton(page, `Show ${pageSize} hosts a page`).click();
  await heading.click();
  const order = await page.locator('#overview tbody tr').evaluateAll((rows) =>
    rows.map((row) => row.getAttribute('data-host')));
  check(JSON.stringify(await visibleRowHosts(page)) === JSON.stringify(order.slice(0, pageSize)),
        'sorted while paged: the first page of the new order shows');
  const seen = [];
  for (let pages = 0; pages * pageSize < hosts.length; ++pages) {
    seen.push(...await visibleRowHosts(page));
    const next = pagerButton(page, 'Next page of hosts');
    if (await next.isDisabled()) break;
    await next.click();
  }
  check(JSON.stringify(seen) === JSON.stringify(order) && seen.length === hosts.length,
        `sorted while paged: page after page shows every row once, found ${seen.length}`);
}

// The panels that hold their heading and nothing else built (a detail held in a <noscript>
// element is text until the panel is shown).
const headingOnly = (page) => page.locator("[role='tabpanel']").evaluateAll((panels) =>
  panels.filter((panel) => Array.from(panel.children).filter(
    (child) => !child.matches('noscript.panel-detail')).length < 2).map((panel) => panel.id));

async function checkPanelsAsData(browser, page, expected, pageUrl) {
  const asData = await page.locator('#tab1 > noscript.panel-detail').count() === 1;
  check(asData === expected, `the details held until shown: ${expected}, found ${asData}`);
  if (!asData) return;
  const empty = await headingOnly(page);
  check(empty.length === await page.locator("[role='tabpanel']").count() - 1 &&
        !empty.includes('tab0'), `at first only the first panel holds its detail, not ${empty}`);
  // Printed straight away, every panel holds its detail.
  const printed = await browser.newPage();
  await printed.goto(pageUrl);
  await printed.pdf();
  const left = await headingOnly(printed);
  check(left.length === 0, `printed to PDF: every panel holds its detail, not ${left}`);
  await printed.close();
}

await checkInChromium('report checked in Chromium', async (browser) => {
  const page = await browser.newPage();
  const pageUrl = pathToFileURL(report).href;
  const requests = [];
  page.on('request', (request) => {
    if (request.url() !== pageUrl) requests.push(request.url());
  });
  await page.goto(pageUrl);

  const tabs = page.locator("[role='tab']");
  const panels = page.locator("[role='tabpanel']");
  check(await tabs.count() >= 2, `at least two tabs, found ${await tabs.count()}`);
  check(await page.locator("li.active > [role='tab']").getAttribute('href') === '#tab0',
        'the first tab is active');
  check(await shown(page, '#tab0'), 'the first panel shows');
  check(!(await shown(page, '#tab1')), 'the second panel is hidden at first');
  await checkShownText(page, firstText, secondText, 'at first');
  if (expectedOverview && expectedOverview.panelsAsData !== undefined)
    await checkPanelsAsData(browser, page, expectedOverview.panelsAsData, pageUrl);

  await tabs.nth(1).click();
  check(await shown(page, '#tab1'), 'a click on the second tab shows its panel');
  check(!(await shown(page, '#tab0')), 'the first panel hides after the click');
  check(await page.locator("li.active > [role='tab']").getAttribute('href') === '#tab1',
        'the second tab is active after the click');
  await checkShownText(page, secondText, firstText, 'after the click');
  check(!(await headingOnly(page)).includes('tab1'), 'the second panel holds its detail once open');
  check(await panels.count() === await tabs.count(), 'one panel per tab');

  await page.screenshot({ path: screenshot, fullPage: true });
  if (expectedOverview) {
    await checkOverview(page, expectedOverview, options['overview-shot']);
    // Without scripts the overview reads the same, only without its filter box.
    const still = await browser.newContext({ javaScriptEnabled: false });
    const plain = await still.newPage();
    plain.on('request', (request) => {
      if (request.url() !== pageUrl) requests.push(request.url());
    });
    await plain.goto(pageUrl);
    const wanted = expectedOverview.rows.map((row) => row.map((cell) => String(cell).toLowerCase()));
    check(JSON.stringify(await rowTexts(plain)) === JSON.stringify(wanted),
          'without scripts: the same rows');
    check(await shown(plain, '.overview-bar'), 'without scripts: the bar shows');
    check((await visibleRowHosts(plain)).length === wanted.length,
          'without scripts: every row shows');
    check(!(await plain.locator('#overview .overview-filter').isVisible()),
          'without scripts: no filter box');
    await still.close();
  }
  check(requests.length === 0, `no network requests, saw: ${requests.join(' ')}`);
}, checks);
