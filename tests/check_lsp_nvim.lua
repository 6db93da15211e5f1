-- skribargs-explain --lsp in a real editor: headless Neovim opens a script
-- through the server and checks what a script author would see. Run by
-- check_lsp_nvim.sh with the tool, the script and a result file in the
-- environment; each failed expectation is written to the result file.
local tool, script, result = os.getenv('SKRIBARGS_TOOL'), os.getenv('SKRIBARGS_SCRIPT'), os.getenv('SKRIBARGS_RESULT')
local failures = {}
local function expect(ok, what, got)
  if not ok then table.insert(failures, what .. (got ~= nil and (': got ' .. vim.inspect(got)) or '')) end
end
local function finish()
  local f = io.open(result, 'w')
  f:write(#failures == 0 and 'ok\n' or table.concat(failures, '\n') .. '\n')
  f:close()
  vim.cmd('qall!')
end

vim.cmd('edit ' .. vim.fn.fnameescape(script))
local buf = vim.api.nvim_get_current_buf()
local uri = vim.uri_from_bufnr(buf)
local exit_code
local client_id = vim.lsp.start_client({
  name = 'skribargs',
  cmd = { tool, '--lsp' },
  root_dir = vim.fn.fnamemodify(script, ':h'),
  on_exit = function(code) exit_code = code end,
})
vim.lsp.buf_attach_client(buf, client_id)

local function diagnostics_by_code()
  local by = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do by[d.code or d.user_data.lsp.code] = d end
  return by
end
local function wait_for(count)
  return vim.wait(10000, function() return #vim.diagnostic.get(buf) == count end, 20)
end
local function request(method, params, in_buf)
  local answers = vim.lsp.buf_request_sync(in_buf or buf, method, params, 10000) or {}
  local answer = answers[client_id] or {}
  expect(answer.err == nil, method .. ' answered without error', answer.err)
  return answer.result
end
local function whole_buffer() return { start = { line = 0, character = 0 }, ['end'] = { line = 3, character = 0 } } end

-- Diagnostics: the ambiguous call at its name, the unread argument at the
-- argument (byte column 45 in Neovim; the server sent UTF-16 column 42),
-- found through the .skribargs name `near`.
expect(wait_for(2), 'two diagnostics after opening', vim.diagnostic.get(buf))
local by = diagnostics_by_code()
local amb, unread = by['ambiguous'], by['ignored-argument']
expect(amb and amb.lnum == 1 and amb.col == 0 and amb.end_col == 10, 'ambiguous at the call name', amb)
expect(unread and unread.lnum == 2 and unread.col == 45 and unread.end_col == 46, 'ignored-argument at argument 5', unread)

-- Hover over the call: the record and the order it was read in.
local hover = request('textDocument/hover', { textDocument = { uri = uri }, position = { line = 1, character = 16 } })
local text = hover and hover.contents and hover.contents.value or ''
expect(text:find('container=3 shape=255 quality=641 frame=0 [reversed]', 1, true), 'hover shows the record', text)
expect(text:find('reversed order: frame, quality, shape, container', 1, true), 'hover shows the order', text)

-- Inlay hints: each argument's field, and the one not read.
local hints = request('textDocument/inlayHint', { textDocument = { uri = uri }, range = whole_buffer() }) or {}
local labels = {}
for _, h in ipairs(hints) do table.insert(labels, h.label) end
local want = 'frame: quality: shape: container: mask: distance: shape: ref: unread:'
expect(table.concat(labels, ' ') == want, 'inlay hints name the fields', labels)

-- The quick fix, asked for at the cursor with the diagnostics as Neovim
-- echoes them: the call is rewritten and its warning goes away.
local function actions_at(line, character)
  local range = { start = { line = line, character = character }, ['end'] = { line = line, character = character } }
  return request('textDocument/codeAction', {
    textDocument = { uri = uri },
    range = range,
    context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(buf, line) },
  }) or {}
end
local function apply(actions, prefix)
  for _, a in ipairs(actions) do
    if a.title:sub(1, #prefix) == prefix then
      vim.lsp.util.apply_workspace_edit(a.edit, 'utf-16')
      return true
    end
  end
  expect(false, 'an action "' .. prefix .. '..."', actions)
end
apply(actions_at(1, 3), 'Write in the order the engine reads')
local line = vim.api.nvim_buf_get_lines(buf, 1, 2, true)[1]
expect(line == 'cont_items(3, 255, 641, 0)', 'the call reads forward', line)
expect(wait_for(1), 'the ambiguous warning goes away', vim.diagnostic.get(buf))
expect(diagnostics_by_code()['ignored-argument'] ~= nil, 'the other warning stays', vim.diagnostic.get(buf))

-- Silencing the other warning on its line.
apply(actions_at(2, 30), 'Silence ignored-argument on this line')
line = vim.api.nvim_buf_get_lines(buf, 2, 3, true)[1]
local comment = ' -- skribargs: ignore ignored-argument'
expect(line:sub(-#comment) == comment, 'the suppression comment is added', line)
expect(wait_for(0), 'no warning is left', vim.diagnostic.get(buf))

-- Named values: another script's hover shows a module's value with where
-- it is written; typing in the module's buffer diagnoses the script again.
vim.o.hidden = true
local function open(path)
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local b = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(b, client_id)
  return b
end
local named = open(os.getenv('SKRIBARGS_NAMED'))
local at_call = { textDocument = { uri = vim.uri_from_bufnr(named) }, position = { line = 1, character = 3 } }
hover = request('textDocument/hover', at_call, named)
text = hover and hover.contents and hover.contents.value or ''
expect(text:find('`shapes.COUNT = 1 (', 1, true) and text:find('lib/shapes.lua:2)`', 1, true),
  'hover shows the module value and where it is written', text)
expect(#vim.diagnostic.get(named) == 0, 'no warning while COUNT is 1', vim.diagnostic.get(named))
local module = open(os.getenv('SKRIBARGS_MODULE'))
vim.api.nvim_buf_set_lines(module, 1, 2, true, { '  COUNT = 300,' })
expect(vim.wait(10000, function() return #vim.diagnostic.get(named) == 1 end, 20),
  'the script is diagnosed again when the module changes', vim.diagnostic.get(named))
local d = vim.diagnostic.get(named)[1]
expect(d and (d.code or d.user_data.lsp.code) == 'implausible', 'the warning is implausible', d)

-- Shutdown then exit: the server ends with status 0.
vim.lsp.stop_client(client_id)
expect(vim.wait(10000, function() return exit_code ~= nil end, 20), 'the server exits')
expect(exit_code == 0, 'the server exits with status 0', exit_code)
finish()
