(function(){try{
var payload=JSON.parse(new TextDecoder('utf-8').decode(Uint8Array.from(atob('__KESTRO_PAYLOAD__'),function(c){return c.charCodeAt(0);})));
var items=(payload&&Array.isArray(payload.items)?payload.items:[]).filter(function(it){return it&&typeof it.p==='string'&&it.p.length>=2;});
var kinds=new Map();
items.forEach(function(it){var key=it.p.toLowerCase();if(!kinds.has(key))kinds.set(key,it.k==='exact'?'exact':'related');});
var MARKS='mark.kestro-exact,mark.kestro-related';
document.querySelectorAll(MARKS).forEach(function(m){if(m.parentNode)m.parentNode.replaceChild(document.createTextNode(m.textContent||''),m);});
if(document.body&&document.body.normalize)document.body.normalize();
if(!document.getElementById('kestro-reader-style')){var style=document.createElement('style');style.id='kestro-reader-style';style.textContent='mark.kestro-exact{background:rgba(37,99,235,.38);border-radius:2px;padding:0 1px}mark.kestro-related{background:rgba(234,88,12,.34);border-radius:2px;padding:0 1px}';(document.head||document.documentElement).appendChild(style);}
if(!items.length)return JSON.stringify({ok:true,count:0});
var alternatives=items.map(function(it){return it.p.replace(/[.*+?^${}()|[\]\\]/g,'\\$&');});
var re=new RegExp('(?<![\\p{L}\\p{N}_])(?:'+alternatives.join('|')+')(?![\\p{L}\\p{N}_])','giu');
var root=document.body||document.documentElement;
var walker=document.createTreeWalker(root,NodeFilter.SHOW_TEXT,null);
var nodes=[];var node;
while((node=walker.nextNode())){var parent=node.parentElement;if(!parent)continue;var tag=parent.tagName;if(tag==='SCRIPT'||tag==='STYLE'||tag==='NOSCRIPT')continue;if(parent.closest('figcaption,caption,nav,aside,header,footer,form,cite'))continue;if(parent.closest(MARKS))continue;nodes.push(node);}
var count=0;var perText=new Map();
for(var i=0;i<nodes.length;i++){
if(count>=60)break;
var text=nodes[i].nodeValue;var pieces=null;var last=0;var match;re.lastIndex=0;
while((match=re.exec(text))!==null){
if(match[0].length===0){re.lastIndex++;continue;}
var key=match[0].toLowerCase();var seen=perText.get(key)||0;
if(seen>=4)continue;
if(!pieces)pieces=document.createDocumentFragment();
pieces.appendChild(document.createTextNode(text.slice(last,match.index)));
var mark=document.createElement('mark');mark.className=kinds.get(key)==='exact'?'kestro-exact':'kestro-related';mark.textContent=match[0];pieces.appendChild(mark);
last=match.index+match[0].length;count++;perText.set(key,seen+1);}
if(pieces){pieces.appendChild(document.createTextNode(text.slice(last)));nodes[i].parentNode.replaceChild(pieces,nodes[i]);}}
var first=document.querySelector(MARKS);
if(first&&first.scrollIntoView)first.scrollIntoView({behavior:'smooth',block:'center'});
return JSON.stringify({ok:true,count:count});
}catch(e){return JSON.stringify({ok:false,err:String(e)});}})()
